// The page's views and exports (outputs/report/views.js) under Node: the
// colour scale's range and centre, which axes carry names, and the groups'
// TSV, against values worked out by hand.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const file = path.join(__dirname, '..', '..', 'outputs', 'report', 'views.js');
const views = vm.runInThisContext('(function () {\n\'use strict\';\n' + fs.readFileSync(file, 'utf8') +
  '\nreturn reportViews;\n}())', { filename: file, lineOffset: -2 });

test('a scale from low through centre to high maps onto [-1, 1]', () => {
  const cases = [
    // v, low, centre, high, place
    [0.25, -1, 0, 1, 0.25], [-0.75, -1, 0, 1, -0.75], [1, -1, 0, 1, 1],
    [0.5, 0, 0.5, 1, 0], [0.75, 0, 0.5, 1, 0.5], [0.25, 0, 0.5, 1, -0.5], [0, 0, 0.5, 1, -1],
    [-0.5, 0, 0.5, 1, -1], [2, -1, 0, 1, 1], [0.875, 0.75, 0.875, 1, 0], [0.9375, 0.75, 0.875, 1, 0.5],
  ];
  for (const [v, low, centre, high, place] of cases) {
    assert.equal(views.scaledValue(v, low, centre, high), place, [v, low, centre, high].join(' '));
  }
  assert.ok(Number.isNaN(views.scaledValue(NaN, -1, 0, 1)));
});

test('a scale is refused unless low < centre < high, all numbers', () => {
  const cases = [
    [-1, 0, 1, ''], [0, 0.5, 1, ''], [0, 0, 1, 'The colour scale needs low < centre < high.'],
    [1, 0, -1, 'The colour scale needs low < centre < high.'], [0, 1, 1, 'The colour scale needs low < centre < high.'],
    [NaN, 0, 1, 'The colour scale needs three numbers.'], [-1, 0, Infinity, 'The colour scale needs three numbers.'],
  ];
  for (const [low, centre, high, said] of cases) assert.equal(views.scaleRefusal(low, centre, high), said);
});

test('names fit while every row has its pixels', () => {
  for (const [rows, pixels, least, fit] of [[80, 640, 8, true], [81, 640, 8, false], [1, 8, 8, true], [72, 640, 8, true]]) {
    assert.equal(views.namesFit(rows, pixels, least), fit, String(rows));
  }
});

test('the groups as --clusters-out writes them', () => {
  const names = ['a.xy', 'b.xy', 'c d.xy', 'e.xy'];
  // Members out of file order come out in it.
  assert.equal(views.groupsTsv(names, [[3, 0, 1], [2]], [1, 2]),
    'file\tcluster\tsize\trepresentative\na.xy\t1\t3\tb.xy\nb.xy\t1\t3\tb.xy\ne.xy\t1\t3\tb.xy\nc d.xy\t2\t1\tc d.xy\n');
  assert.equal(views.groupsTsv(names, [[0, 1, 2, 3]], null),
    'file\tcluster\tsize\trepresentative\na.xy\t1\t4\t\nb.xy\t1\t4\t\nc d.xy\t1\t4\t\ne.xy\t1\t4\t\n');
});
