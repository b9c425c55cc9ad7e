// The page's arithmetic: functions of their arguments only, with no page,
// no state and no drawing, so that they run under Node as in the browser
// (tests/outputs/numbers.test.js).
//
// Two of them must give the program's bits, not just its look:
//   - a pair's lag profile mirrors the library's profile(): per lag the
//     products added in four partial sums combined as (p0 + p2) + (p1 + p3),
//     then the rest one by one; the division by the root of the two lag-0
//     sums. JavaScript numbers are doubles and are never contracted, so the
//     same order gives the same bits.
//   - the groups at a threshold mirror the program's cut of the tree: a join
//     is kept when its height is at most 1 - t, groups are numbered by size
//     (then by their first file), and a medoid's sum runs over the other
//     members in file order.
const reportNumbers = (function () {
  // ---- values as the tables print them -------------------------------------
  // The C library's "%.*g", rounding a tie to even as it does.
  const nanView = new DataView(new ArrayBuffer(8));
  function valueText(v, precision) {
    const p = precision;
    if (Number.isNaN(v)) {
      nanView.setFloat64(0, v);
      return (nanView.getUint8(0) & 0x80) ? '-nan' : 'nan';
    }
    if (!Number.isFinite(v)) return v < 0 ? '-inf' : 'inf';
    const sign = (v < 0 || Object.is(v, -0)) ? '-' : '';
    const a = Math.abs(v);
    if (a === 0) return sign + '0';
    const rounded = a.toExponential(p - 1).split('e');
    let mantissa = rounded[0];
    let exponent = Number(rounded[1]);
    const [exactMantissa, exactExponentText] = a.toExponential(99).split('e');
    const exact = exactMantissa.replace('.', '');
    if (exact[p] === '5' && /^0*$/.test(exact.slice(p + 1))) {
      // A tie: toExponential rounds it up, the C library to even.
      const kept = exact.slice(0, p);
      if (Number(kept[p - 1]) % 2 === 0) {
        mantissa = kept.length > 1 ? kept[0] + '.' + kept.slice(1) : kept;
        exponent = Number(exactExponentText);
      }
    }
    const digitsOnly = mantissa.replace('.', '');
    if (exponent < -4 || exponent >= p) {
      let m = digitsOnly.length > 1 ? digitsOnly[0] + '.' + digitsOnly.slice(1) : digitsOnly;
      if (m.includes('.')) m = m.replace(/0+$/, '').replace(/\.$/, '');
      const e = Math.abs(exponent);
      return sign + m + 'e' + (exponent < 0 ? '-' : '+') + (e < 10 ? '0' + e : String(e));
    }
    let text;
    if (exponent >= 0) {
      text = digitsOnly.slice(0, exponent + 1) + '.' + digitsOnly.slice(exponent + 1);
    } else {
      text = '0.' + '0'.repeat(-exponent - 1) + digitsOnly;
    }
    text = text.replace(/0+$/, '').replace(/\.$/, '');
    return sign + text;
  }

  // ---- the lag profile ---------------------------------------------------------
  function orderedDot(x, xFrom, y, yFrom, count) {
    let sum = 0.0;
    let i = 0;
    if (count >= 4) {
      let p0 = 0.0;
      let p1 = 0.0;
      let p2 = 0.0;
      let p3 = 0.0;
      for (; i + 4 <= count; i += 4) {
        p0 += x[xFrom + i] * y[yFrom + i];
        p1 += x[xFrom + i + 1] * y[yFrom + i + 1];
        p2 += x[xFrom + i + 2] * y[yFrom + i + 2];
        p3 += x[xFrom + i + 3] * y[yFrom + i + 3];
      }
      sum = (p0 + p2) + (p1 + p3);
    }
    for (; i < count; ++i) sum += x[xFrom + i] * y[yFrom + i];
    return sum;
  }

  // The products the lags -reach ... reach of two signals of `count` values
  // take: each lag m pairs count - |m| values.
  function lagProducts(count, reach) {
    return count * (2 * reach + 1) - reach * (reach + 1);
  }

  // The widest reach r <= reach whose lags fit in `budget` products, the own
  // sums of both signals (2 * count) included; lag 0 always.
  function reachWithin(count, reach, budget) {
    const room = budget - 2 * count;
    if (lagProducts(count, reach) <= room) return reach;
    let low = 0;
    let high = reach;
    while (low + 1 < high) {
      const middle = Math.floor((low + high) / 2);
      if (lagProducts(count, middle) <= room) low = middle;
      else high = middle;
    }
    return low;
  }

  // The profile of x against y over the lags a window of half-width
  // halfWidth reaches (no further than count - 1, past which no values
  // overlap), or over the lags nearest 0 that `budget` products allow.
  // reach is the lags computed, fullReach those the window has; products,
  // the products formed.
  function profileOf(x, y, halfWidth, budget) {
    const count = x.length;
    const result = { lags: [], sums: [], normalised: [], bestLag: 0, reach: 0, fullReach: 0, products: 0 };
    if (count === 0) return result;
    result.fullReach = Math.min(halfWidth, count - 1);
    const reach = reachWithin(count, result.fullReach, budget);
    result.reach = reach;
    const ownX = orderedDot(x, 0, x, 0, count);
    const ownY = orderedDot(y, 0, y, 0, count);
    result.products = 2 * count;
    const root = Math.sqrt(Math.abs(ownY * ownX));
    const divisor = root > 1e-100 ? root : 1e-100;
    let best = -1;
    for (let k = 0; k <= 2 * reach; ++k) {
      const m = k - reach;
      const lo = Math.max(0, -m);
      const pairs = Math.min(count, count - m) - lo;
      const sum = orderedDot(x, lo, y, lo + m, pairs);
      result.products += pairs;
      const value = sum / divisor;
      result.lags.push(m);
      result.sums.push(sum);
      result.normalised.push(value);
      if (Number.isNaN(value)) continue;
      if (best < 0) {
        best = k;
        continue;
      }
      // Larger wins; of equal values the one nearer lag 0, then the negative.
      const held = result.normalised[best];
      if (value > held || (value === held && Math.abs(m) < Math.abs(best - reach))) best = k;
    }
    if (best >= 0) result.bestLag = best - reach;
    return result;
  }

  // ---- the cut of the tree -----------------------------------------------------
  function distanceOf(similarity) {
    if (Number.isNaN(similarity)) return 2.0;
    const d = 1.0 - similarity;
    return d < 0.0 ? 0.0 : (d > 2.0 ? 2.0 : d);
  }

  // How many of the joins (in the tree's order, lowest first) a threshold
  // t keeps: those of height at most 1 - t.
  function keptAt(heights, t) {
    const limit = 1.0 - t;
    let kept = 0;
    while (kept < heights.length && heights[kept] <= limit) ++kept;
    return kept;
  }

  // A threshold that keeps exactly the first `kept` joins, the shortest
  // text of those tried first; NaN where none does (joins of equal height
  // on both sides of the cut).
  function thresholdFor(heights, kept) {
    const tried = [];
    const below = kept > 0 ? 1.0 - heights[kept - 1] : 1.0;
    if (kept > 0) tried.push(below);
    if (kept < heights.length) tried.push((below + 1.0 - heights[kept]) / 2);
    else tried.push(-1.0);
    for (const t of tried) {
      for (let precision = 1; precision <= 17; ++precision) {
        const short = Number(t.toPrecision(precision));
        if (short >= -1 && short <= 1 && keptAt(heights, short) === kept) return short;
      }
    }
    return NaN;
  }

  // How many joins make k groups of n files (k brought into 1 ... n).
  function keptFor(n, k) {
    const wanted = Math.min(Math.max(1, Math.floor(k)), Math.max(n, 1));
    return n === 0 ? 0 : n - wanted;
  }

  // The groups of n files when the first `kept` joins (a[k] with b[k], as
  // the program numbers clusters: files 0 ... n - 1, join k is n + k)
  // stand: numbered by size, larger first, then by their first file.
  function cutTree(n, a, b, kept) {
    const top = new Int32Array(n + kept);
    for (let c = 0; c < top.length; ++c) top[c] = c;
    for (let k = kept - 1; k >= 0; --k) {
      top[a[k]] = top[n + k];
      top[b[k]] = top[n + k];
    }
    const firstFile = new Int32Array(n + kept).fill(n);
    const size = new Int32Array(n + kept);
    for (let i = 0; i < n; ++i) {
      if (i < firstFile[top[i]]) firstFile[top[i]] = i;
      ++size[top[i]];
    }
    const tops = [];
    for (let c = 0; c < top.length; ++c) if (size[c] > 0) tops.push(c);
    tops.sort((p, q) => (size[p] !== size[q] ? size[q] - size[p] : firstFile[p] - firstFile[q]));
    const number = new Int32Array(n + kept);
    tops.forEach((c, k) => { number[c] = k; });
    const groupOf = new Array(n);
    const members = tops.map(() => []);
    for (let i = 0; i < n; ++i) {
      groupOf[i] = number[top[i]];
      members[groupOf[i]].push(i);
    }
    return { kept, groupOf, sizes: members.map((group) => group.length), members, clusters: tops };
  }

  // Each group's member with the largest sum of similarities to the others
  // (value(i, j)), summed in file order; the first of equal sums.
  function medoidsOf(members, value) {
    return members.map((group) => {
      let best = group[0];
      let bestSum = 0.0;
      group.forEach((i, p) => {
        let sum = 0.0;
        for (const j of group) if (j !== i) sum += 1.0 - distanceOf(value(i, j));
        if (p === 0 || sum > bestSum) {
          best = i;
          bestSum = sum;
        }
      });
      return best;
    });
  }

  // ---- the colour scale --------------------------------------------------------
  // scale: {points: ascending values, colours: [r, g, b] at each, none: the
  // colour of no number}. Between two points the colour is mixed linearly,
  // each channel rounded half away from zero; outside, the end's colour.
  function colourOf(v, scale) {
    if (Number.isNaN(v)) return scale.none.slice();
    const points = scale.points;
    const last = points.length - 1;
    const t = v < points[0] ? points[0] : (v > points[last] ? points[last] : v);
    let k = 0;
    while (k + 2 <= last && t > points[k + 1]) ++k;
    const f = (t - points[k]) / (points[k + 1] - points[k]);
    const lo = scale.colours[k];
    const hi = scale.colours[k + 1];
    return [0, 1, 2].map((c) => Math.round(lo[c] + (hi[c] - lo[c]) * f));
  }

  // The step of a value among `steps` equal steps over [-1, 1] (clamped),
  // and `steps` for no number: an index into a table of colours.
  function colourStep(v, steps) {
    if (Number.isNaN(v)) return steps;
    const k = Math.floor(((v + 1) * steps) / 2);
    return k < 0 ? 0 : (k >= steps ? steps - 1 : k);
  }

  // The value a step stands for: its middle (none for the last).
  const stepValue = (k, steps) => (k === steps ? NaN : -1 + (2 * k + 1) / steps);

  // ---- block means ---------------------------------------------------------------
  // The mean of cells [ra, rb) x [ca, cb) of value(r, c), NaNs passed over:
  // NaN where there is no number.
  function meanOver(ra, rb, ca, cb, value) {
    let sum = 0;
    let count = 0;
    for (let r = ra; r < rb; ++r) {
      for (let c = ca; c < cb; ++c) {
        const v = value(r, c);
        if (!Number.isNaN(v)) {
          sum += v;
          ++count;
        }
      }
    }
    return count > 0 ? sum / count : NaN;
  }

  // The blocks of `block` rows that cells [first, end) touch: [a, b), at
  // least one.
  function blocksOver(first, end, block) {
    const a = Math.floor(first / block);
    return [a, Math.max(a + 1, Math.ceil(end / block))];
  }

  // ---- group separators -------------------------------------------------------
  // The positions p in (first, end) where labels[p - 1] and labels[p]
  // differ (one run of equal labels ends, the next begins), kept only where
  // either run is at least `wide` long: narrower runs are not drawn apart.
  function separators(labels, first, end, wide) {
    const ends = [0];
    for (let p = 1; p < labels.length; ++p) if (labels[p] !== labels[p - 1]) ends.push(p);
    ends.push(labels.length);
    const out = [];
    for (let k = 1; k + 1 < ends.length; ++k) {
      const p = ends[k];
      if (p <= first || p >= end) continue;
      if (Math.max(p - ends[k - 1], ends[k + 1] - p) >= wide) out.push(p);
    }
    return out;
  }

  return Object.freeze({
    valueText, orderedDot, lagProducts, reachWithin, profileOf, distanceOf, keptAt, thresholdFor, keptFor, cutTree, medoidsOf,
    colourOf, colourStep, stepValue, meanOver, blocksOver, separators,
  });
}());
