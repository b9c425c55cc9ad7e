// The arithmetic of the page's views and exports, as pure as numbers.js
// (it runs under Node too): the colour scale's range and centre, which
// rows can carry their names, and the groups as the program writes them.
const reportViews = (function () {
  // A value on a scale from `low` through `centre` to `high`, as a place on
  // [-1, 1] (the palettes' range): low to centre on [-1, 0], centre to high
  // on [0, 1], clamped; no number stays none. The default scale (-1, 0, 1)
  // leaves every value as it is, so the map's colours stay the heat map's.
  function scaledValue(v, low, centre, high) {
    if (Number.isNaN(v)) return v;
    const t = v < centre ? (v - centre) / (centre - low) : (v - centre) / (high - centre);
    return t < -1 ? -1 : (t > 1 ? 1 : t);
  }

  // Why a scale cannot be drawn, or '' when it can.
  function scaleRefusal(low, centre, high) {
    if (![low, centre, high].every(Number.isFinite)) return 'The colour scale needs three numbers.';
    if (!(low < centre && centre < high)) return 'The colour scale needs low < centre < high.';
    return '';
  }

  // Names fit on an axis of `pixels` while each row has `least` pixels.
  const namesFit = (rows, pixels, least) => rows * least <= pixels;

  // The groups as --clusters-out writes them: a header, then each group's
  // members in file order, with its number (from 1), size and medoid (''
  // where none is known).
  function groupsTsv(names, members, medoids) {
    const lines = ['file\tcluster\tsize\trepresentative'];
    members.forEach((group, g) => {
      const tail = '\t' + (g + 1) + '\t' + group.length + '\t' + (medoids ? names[medoids[g]] : '');
      for (const i of group.slice().sort((a, b) => a - b)) lines.push(names[i] + tail);
    });
    return lines.join('\n') + '\n';
  }

  return Object.freeze({ scaledValue, scaleRefusal, namesFit, groupsTsv });
}());
