// The report page's arithmetic (outputs/report/numbers.js) under Node,
// without a browser: the values as the C library prints them, the lag
// profile and its budget, the cut of the tree, the colour scale and the
// block means, each against values worked out by hand or by another route.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

// The page runs numbers.js as a part of its one script; here it runs alone,
// in this realm, so that its arrays are this test's arrays.
const file = path.join(__dirname, '..', '..', 'outputs', 'report', 'numbers.js');
const numbers = vm.runInThisContext('(function () {\n\'use strict\';\n' + fs.readFileSync(file, 'utf8') +
  '\nreturn reportNumbers;\n}())', { filename: file, lineOffset: -2 });

// A quiet NaN whose top byte is `top` (0x7f: positive, 0xff: negative), as
// the tables print them: nan and -nan.
function nanOfSign(top) {
  const bytes = new Uint8Array([0, 0, 0, 0, 0, 0, 0xf8, top]);
  return new Float64Array(bytes.buffer)[0];
}

test('values read as "%.*g" prints them, ties to even', () => {
  // From the C library's printf.
  const cases = [
    [0.125, 2, '0.12'], [0.375, 2, '0.38'], [2.5, 1, '2'], [-0.625, 2, '-0.62'], [0.125, 1, '0.1'],
    [1e-5, 9, '1e-05'], [0.0001, 9, '0.0001'], [123456, 1, '1e+05'], [1234567, 9, '1234567'],
    [9.9999e-5, 9, '9.9999e-05'], [9.9999e-5, 3, '0.0001'], [0.999999999, 9, '0.999999999'],
    [0.999999999, 3, '1'], [1e300, 17, '1.0000000000000001e+300'], [-1.5e-300, 1, '-2e-300'],
    [5e-324, 9, '4.94065646e-324'], [2 / 3, 9, '0.666666667'], [-1 / 3, 17, '-0.33333333333333331'],
    [1e16, 17, '10000000000000000'], [1e16, 9, '1e+16'], [0.92891323703841544, 17, '0.92891323703841544'],
    [0, 9, '0'], [-0, 9, '-0'], [nanOfSign(0x7f), 9, 'nan'], [nanOfSign(0xff), 9, '-nan'], [Infinity, 3, 'inf'],
    [-Infinity, 3, '-inf'],
  ];
  for (const [v, digits, text] of cases) assert.equal(numbers.valueText(v, digits), text, v + ' to ' + digits);
});

// Every lag's sum by another route: each pair of samples (i, j) adds its
// product to lag j - i. Exact for the small whole numbers used here, in
// any order.
function referenceSums(x, y, reach) {
  const sums = new Map();
  for (let m = -reach; m <= reach; ++m) sums.set(m, 0);
  for (let i = 0; i < x.length; ++i) {
    for (let j = 0; j < y.length; ++j) if (Math.abs(j - i) <= reach) sums.set(j - i, sums.get(j - i) + x[i] * y[j]);
  }
  return sums;
}

test('a profile is every lag\'s sum over the root of the lag-0 sums, the best lag chosen as the library does', () => {
  const cases = [
    // name, x, y, half-width, best lag (by hand)
    ['the worked example', [1, 2, 3], [3, 2, 1], 1, -1],
    ['a window wider than the signals reaches n - 1 only', [1, 2, 3], [3, 2, 1], 3, -1],
    ['equal values at -1 and +1: the negative', [0, 1, 0], [1, 0, 1], 1, -1],
    ['equal values at 0 and 2: the nearer lag 0', [1, 0, 1, 0, 0], [1, 0, 1, 0, 0], 2, 0],
    ['a shift of 2', [0, 0, 5, -1, 4, 2, 0, 0, 0], [5, -1, 4, 2, 0, 0, 0, 0, 0], 4, -2],
    ['a window of one lag', [3, -2, 7, 1, 1], [1, 4, -2, 2, 6], 0, 0],
  ];
  for (const [name, x, y, halfWidth, bestLag] of cases) {
    const p = numbers.profileOf(Float64Array.from(x), Float64Array.from(y), halfWidth, 1e9);
    const reach = Math.min(halfWidth, x.length - 1);
    const sums = referenceSums(x, y, reach);
    const ownX = referenceSums(x, x, 0).get(0);
    const ownY = referenceSums(y, y, 0).get(0);
    assert.deepEqual(p.lags, Array.from(sums.keys()), name);
    assert.deepEqual(p.sums, Array.from(sums.values()), name);
    assert.deepEqual(p.normalised, Array.from(sums.values(), (v) => v / Math.sqrt(ownX * ownY)), name);
    assert.equal(p.bestLag, bestLag, name);
    assert.equal(p.reach, reach, name);
  }
  // The worked example's sums, by hand: 12 at lag -1, 10 at 0, 4 at +1.
  assert.deepEqual(numbers.profileOf([1, 2, 3], [3, 2, 1], 1, 1e9).sums, [12, 10, 4]);
});

test('a lag\'s products are added in four partial sums, (p0 + p2) + (p1 + p3), as the library adds them', () => {
  // Left to right, 1e16 + 1 rounds to 1e16 and the sum ends at 1; the
  // library's order cancels the large terms first and gives 2.
  const x = [1e16, 1, -1e16, 1];
  assert.equal(numbers.profileOf(x, [1, 1, 1, 1], 0, 1e9).sums[0], 2);
  // Past the last group of four, the rest one by one: 2 + 1e17 rounds to
  // 1e17 (its neighbours are 16 apart), + 3 again, - 1e17 leaves 0.
  assert.equal(numbers.orderedDot([1e16, 1, -1e16, 1, 1e17, 3, -1e17], 0, [1, 1, 1, 1, 1, 1, 1], 0, 7), 0);
});

test('signals of no number give no best lag, and no signal no lags', () => {
  const p = numbers.profileOf([NaN, NaN, NaN], [1, 2, 3], 1, 1e9);
  assert.ok(p.normalised.every(Number.isNaN));
  assert.equal(p.bestLag, 0);
  const empty = numbers.profileOf([], [], 5, 1e9);
  assert.deepEqual([empty.lags, empty.products], [[], 0]);
});

// The products a profile forms, counted lag by lag.
function productsOf(count, reach) {
  let products = 2 * count;
  for (let m = -reach; m <= reach; ++m) products += count - Math.abs(m);
  return products;
}

test('a profile stays within its budget of products, over the lags nearest 0', () => {
  const cases = [
    // count, half-width, budget, reach (by hand: 2 count + count (2r + 1) - r (r + 1) <= budget)
    [1000, 1e9, productsOf(1000, 7), 7],       // 16,944 products: lags -7 ... 7 exactly
    [1000, 1e9, productsOf(1000, 7) - 1, 6],   // one fewer: lag 7 no longer fits
    [1000, 3, 1e9, 3],                         // the window, not the budget, ends the lags
    [1000, 1e9, 1, 0],                         // lag 0 whatever the budget
    [10, 1e9, 1e9, 9],                         // no lag past n - 1
    [65536, 536870911, 2 ** 25, 254],          // 2 x 65,536 values at S = 1,073,741,823
  ];
  for (const [count, halfWidth, budget, reach] of cases) {
    const x = new Float64Array(count);
    const y = new Float64Array(count);
    for (let i = 0; i < count; ++i) {
      x[i] = (i * 7) % 13 - 6;
      y[i] = (i * 5) % 11 - 5;
    }
    const p = numbers.profileOf(x, y, halfWidth, budget);
    const what = count + ' values, budget ' + budget;
    assert.equal(p.reach, reach, what);
    assert.equal(p.fullReach, Math.min(halfWidth, count - 1), what);
    assert.equal(p.lags.length, 2 * reach + 1, what);
    assert.equal(p.products, productsOf(count, reach), what);
    if (reach > 0) assert.ok(p.products <= budget, what);
    if (count <= 1000) {
      // The lags computed are those of the whole profile, bit for bit.
      const whole = numbers.profileOf(x, y, halfWidth, 1e12);
      const from = whole.reach - reach;
      assert.deepEqual(p.normalised, whole.normalised.slice(from, from + 2 * reach + 1), what);
    }
  }
});

// A tree of 6 files by hand (join k makes cluster 6 + k):
//   6 = {0, 3} at 0.1, 7 = {1, 5} at 0.2, 8 = 6 + {4} = {0, 3, 4} at 0.35,
//   9 = 7 + 8 at 0.6, 10 = 9 + {2} at 1.5.
const tree = { n: 6, a: [0, 1, 6, 7, 9], b: [3, 5, 4, 8, 2], heights: [0.1, 0.2, 0.35, 0.6, 1.5] };

test('the cut of the tree at a threshold and at K gives the groups numbered by size, then first file', () => {
  const cases = [
    // threshold, joins kept, groupOf (by hand)
    [1.0, 0, [0, 1, 2, 3, 4, 5]],
    [0.85, 1, [0, 1, 2, 0, 3, 4]],   // {0, 3} first: the larger
    [0.8, 1, [0, 1, 2, 0, 3, 4]],    // 1 - 0.8 = 0.19999999999999996 leaves the join at 0.2 out
    [0.75, 2, [0, 1, 2, 0, 3, 1]],   // {0, 3} and {1, 5} tie at 2: 0 comes first
    [0.65, 3, [0, 1, 2, 0, 0, 1]],   // 1 - 0.65 = 0.35000000000000003 keeps the join at 0.35
    [0.4, 4, [0, 0, 1, 0, 0, 0]],
    [-1.0, 5, [0, 0, 0, 0, 0, 0]],
  ];
  for (const [t, kept, groupOf] of cases) {
    assert.equal(numbers.keptAt(tree.heights, t), kept, 'threshold ' + t);
    const g = numbers.cutTree(tree.n, tree.a, tree.b, kept);
    assert.deepEqual(g.groupOf, groupOf, 'threshold ' + t);
    assert.deepEqual(g.sizes, g.members.map((m) => m.length));
    assert.deepEqual(g.members.flat().sort(), [0, 1, 2, 3, 4, 5]);
    // K groups keep n - K joins.
    assert.equal(numbers.keptFor(tree.n, tree.n - kept), kept);
  }
  assert.deepEqual([numbers.keptFor(6, 0), numbers.keptFor(6, 9), numbers.keptFor(6, 2.7), numbers.keptFor(0, 3)],
    [5, 0, 4, 0]);
});

test('a cut by K is shown at a threshold that gives the same groups, or none where joins tie', () => {
  const cases = [
    // heights, joins kept, the threshold shown (by hand)
    [tree.heights, 0, 0.9],       // between 1 and 1 - 0.1
    [tree.heights, 1, 0.8],       // 0.9 loses the join at 0.1 to rounding; the middle, 0.85, reads 0.8
    [tree.heights, 3, 0.65],      // 1 - 0.35
    [tree.heights, 5, -0.5],      // 1 - 1.5
    [[0.2, 0.2, 0.5], 1, NaN],    // the two joins at 0.2 stand or fall together
    [[0.2, 0.2, 0.5], 2, 0.7],    // 0.8 loses the joins at 0.2; the middle, 0.65, reads 0.7
    [[], 0, -1],
  ];
  for (const [heights, kept, t] of cases) {
    const shown = numbers.thresholdFor(heights, kept);
    assert.ok(Object.is(shown, t), heights + ' keeping ' + kept + ': ' + shown);
    if (!Number.isNaN(t)) assert.equal(numbers.keptAt(heights, shown), kept);
  }
});

test('a medoid has the largest sum of similarities to its group, NaN counted as -1', () => {
  const table = [
    [1, 0.9, 0.2, NaN],
    [0.9, 1, 0.5, 0.4],
    [0.2, 0.5, 1, 0.3],
    [NaN, 0.4, 0.3, 1],
  ];
  const value = (i, j) => table[i][j];
  // Sums in {0, 1, 2, 3}: 0: 0.9 + 0.2 - 1 = 0.1; 1: 1.8; 2: 1.0; 3: -1 + 0.4 + 0.3 = -0.3.
  // {0, 2}: equal sums, the first; {3}: itself.
  assert.deepEqual(numbers.medoidsOf([[0, 1, 2, 3], [0, 2], [3]], value), [1, 0, 3]);
});

// The heat map's scale (outputs/colour_scale.h), as the page receives it.
const scale = {
  points: [-1, -0.5, 0, 0.5, 1],
  colours: [[0x21, 0x66, 0xac], [0x92, 0xc5, 0xde], [0xf7, 0xf7, 0xf7], [0xf4, 0xa5, 0x82], [0xb2, 0x18, 0x2b]],
  none: [0x80, 0x80, 0x80],
};

test('the colour scale mixes its neighbouring points, rounding half away from zero', () => {
  const cases = [
    [-1, [0x21, 0x66, 0xac]], [-3, [0x21, 0x66, 0xac]], [0, [0xf7, 0xf7, 0xf7]], [1, [0xb2, 0x18, 0x2b]],
    [7, [0xb2, 0x18, 0x2b]], [NaN, [0x80, 0x80, 0x80]],
    // Halfway from f7f7f7 to f4a582: 245.5, 206, 188.5 round to 246, 206, 189.
    [0.25, [246, 206, 189]],
    // A quarter of the way from 2166ac to 92c5de: 33 + 28.25, 102 + 23.75, 172 + 12.5.
    [-0.875, [61, 126, 185]],
    [0.5, [0xf4, 0xa5, 0x82]],
  ];
  for (const [v, rgb] of cases) assert.deepEqual(numbers.colourOf(v, scale), rgb, String(v));
});

test('a value falls in one of the colour table\'s steps over [-1, 1]', () => {
  const cases = [[-1, 0], [-2, 0], [1, 1023], [5, 1023], [0, 512], [-0.001, 511], [0.997, 1022], [NaN, 1024]];
  for (const [v, step] of cases) assert.equal(numbers.colourStep(v, 1024), step, String(v));
  assert.deepEqual([numbers.stepValue(0, 4), numbers.stepValue(3, 4)], [-0.75, 0.75]);
  assert.ok(Number.isNaN(numbers.stepValue(4, 4)));
});

test('a block\'s mean passes over NaN and is NaN where there is no number', () => {
  const cells = [
    [1, 2, NaN, 4],
    [5, NaN, NaN, 8],
    [9, 10, NaN, 12],
  ];
  const value = (r, c) => cells[r][c];
  const cases = [
    [[0, 3, 0, 4], (1 + 2 + 4 + 5 + 8 + 9 + 10 + 12) / 8],
    [[0, 2, 0, 2], (1 + 2 + 5) / 3],
    [[1, 3, 3, 4], (8 + 12) / 2],
    [[2, 3, 1, 2], 10],
  ];
  for (const [[ra, rb, ca, cb], mean] of cases) assert.equal(numbers.meanOver(ra, rb, ca, cb, value), mean);
  assert.ok(Number.isNaN(numbers.meanOver(0, 3, 2, 3, value)));
  // The blocks of 2 rows that rows [first, end) touch.
  assert.deepEqual([numbers.blocksOver(0, 5, 2), numbers.blocksOver(3, 4, 2), numbers.blocksOver(4, 4, 2)],
    [[0, 3], [1, 2], [2, 3]]);
});

test('groups are drawn apart only beside a group wide enough to show', () => {
  const labels = [0, 0, 0, 0, 0, 1, 2, 3, 3, 4, 5, 5, 5, 5];
  const cases = [
    // first, end, wide, separators (by hand; runs end at 5, 6, 7, 9, 10)
    [0, 14, 1, [5, 6, 7, 9, 10]],
    [0, 14, 2, [5, 7, 9, 10]],      // 6 parts two runs of one
    [0, 14, 4, [5, 10]],            // beside the runs of five and of four only
    [0, 14, 6, []],
    [6, 10, 1, [7, 9]],             // inside the view only
  ];
  for (const [first, end, wide, expected] of cases) {
    assert.deepEqual(numbers.separators(labels, first, end, wide), expected, first + '-' + end + ' at ' + wide);
  }
  assert.deepEqual(numbers.separators([], 0, 0, 1), []);
});
