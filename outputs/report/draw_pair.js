// Drawing the pair: its signals overlaid, its lag profile and the words
// that say what they show. Each reads the state, never writes it.
const overlayPlot = $('pair-plot');
const profilePlot = $('profile-plot');

function plotFrame(g, width, height) {
  g.clearRect(0, 0, width, height);
  g.fillStyle = '#fff';
  g.fillRect(0, 0, width, height);
  g.strokeStyle = '#ccc';
  g.strokeRect(0.5, 0.5, width - 1, height - 1);
}

// Draws series (arrays of [position, low, high]): a line through single
// samples, a band from low to high where a point stands for a run of them.
function drawSeries(g, width, height, series, first, last, bottom, top, colour) {
  const xOf = (t) => ((t - first) * (width - 10)) / Math.max(1, last - first) + 5;
  const yOf = (v) => height - 5 - ((v - bottom) * (height - 10)) / (top - bottom || 1);
  const finite = series.filter(([, lo, hi]) => Number.isFinite(lo) && Number.isFinite(hi));
  if (finite.length === 0) return;
  g.strokeStyle = colour;
  g.fillStyle = colour;
  g.lineWidth = 1.2;
  if (finite.some(([, lo, hi]) => lo !== hi)) {
    g.globalAlpha = 0.35;
    g.beginPath();
    finite.forEach(([t, , hi], k) => (k === 0 ? g.moveTo(xOf(t), yOf(hi)) : g.lineTo(xOf(t), yOf(hi))));
    for (let k = finite.length - 1; k >= 0; --k) g.lineTo(xOf(finite[k][0]), yOf(finite[k][1]));
    g.closePath();
    g.fill();
    g.globalAlpha = 1;
  }
  g.beginPath();
  finite.forEach(([t, lo, hi], k) => {
    const y = yOf((lo + hi) / 2);
    if (k === 0) g.moveTo(xOf(t), y);
    else g.lineTo(xOf(t), y);
  });
  g.stroke();
}

function seriesOf(k, offset, step) {
  const out = [];
  if (exactSignals) {
    const values = signalOf(k);
    const every = Math.max(1, Math.floor(values.length / 2000));
    for (let i = 0; i < values.length; i += every) {
      let lo = values[i];
      let hi = values[i];
      for (let q = i + 1; q < Math.min(values.length, i + every); ++q) {
        lo = Math.min(lo, values[q]);
        hi = Math.max(hi, values[q]);
      }
      out.push([i - offset, lo, hi]);
    }
    return out;
  }
  const [lo, hi] = envelopeOf(k);
  for (let b = 0; b < lo.length; ++b) out.push([b * step - offset, lo[b], hi[b]]);
  return out;
}

// The least and greatest of the series' values, or -1 and 1 where none.
function rangeOf(series) {
  let bottom = Infinity;
  let top = -Infinity;
  for (const [, lo, hi] of series) {
    if (Number.isFinite(lo)) bottom = Math.min(bottom, lo);
    if (Number.isFinite(hi)) top = Math.max(top, hi);
  }
  return bottom <= top ? [bottom, top] : [-1, 1];
}

function drawPair() {
  const shown = state.shown;
  $('pair-section').hidden = !shown;
  const g = overlayPlot.getContext('2d');
  const width = overlayPlot.width;
  const height = overlayPlot.height;
  plotFrame(g, width, height);
  if (shown) {
    const step = shown.profile.step;
    const shift = state.shifted ? shown.profile.bestLag * step : 0;
    const first = seriesOf(shown.i, 0, step);
    const second = seriesOf(shown.j, shift, step);
    const both = first.concat(second);
    const [bottom, top] = rangeOf(both);
    let left = Infinity;
    let right = -Infinity;
    for (const [t] of both) {
      left = Math.min(left, t);
      right = Math.max(right, t);
    }
    drawSeries(g, width, height, first, left, right, bottom, top, '#1f77b4');
    drawSeries(g, width, height, second, left, right, bottom, top, 'rgba(214,39,40,0.8)');
    drawPairWords();
  }
  drawProfile();
}

function drawPairWords() {
  const { i, j, profile } = state.shown;
  const best = profile.lags.indexOf(profile.bestLag);
  const title = $('pair-title');
  title.replaceChildren();
  title.appendChild(element('span', itemName(i), 'first'));
  title.appendChild(document.createTextNode(' and '));
  title.appendChild(element('span', itemName(j), 'second'));
  const value = against ? (i === 0 ? againstValues[j - 1] : null) : exactValue(i, j);
  const step = profile.step;
  const words = [];
  if (value !== null) words.push('value ' + valueText(value) + '.');
  if (best >= 0) {
    const lagWords = profile.approximate ? (profile.bestLag * step) + ' samples (in steps of ' + step + ')'
      : String(profile.bestLag);
    words.push('Lag ' + lagWords + ' wins, at ' + valueText(profile.normalised[best]) + '.');
  } else {
    words.push('No lag: the files hold no values.');
  }
  if (profile.reach < profile.fullReach) {
    words.push('Shown: lags ' + (-profile.reach * step) + ' to ' + (profile.reach * step) + ' of the window\'s ' +
      (-profile.fullReach * step) + ' to ' + (profile.fullReach * step) + ', as many as ' + clickBudget +
      ' products allow; lagscan.lag_profile gives every lag.');
  }
  if (profile.approximate) {
    words.push('The signals are shown as envelopes (the least and greatest value of every ' + step +
      ' samples), and this profile comes from the envelopes\' midpoints: an approximation.');
  }
  $('pair-words').textContent = words.join(' ');
  $('shift-lag').textContent = String(profile.bestLag * step);
  $('shifted').checked = state.shifted;
}

function drawProfile() {
  const shown = state.shown;
  const g = profilePlot.getContext('2d');
  const width = profilePlot.width;
  const height = profilePlot.height;
  plotFrame(g, width, height);
  if (!shown || shown.profile.lags.length === 0) return;
  const { lags, normalised, bestLag } = shown.profile;
  const reach = (lags.length - 1) / 2;
  const xOf = (m) => 30 + ((m + reach + 0.5) * (width - 40)) / lags.length;
  const yOf = (v) => height / 2 - (v * (height / 2 - 12));
  // The triangular weights, highest at lag 0, as a pale area behind.
  g.fillStyle = 'rgba(0,0,0,0.07)';
  g.beginPath();
  g.moveTo(xOf(-reach), yOf(0));
  g.lineTo(xOf(0), yOf(1));
  g.lineTo(xOf(reach), yOf(0));
  g.closePath();
  g.fill();
  g.strokeStyle = '#999';
  g.beginPath();
  g.moveTo(30, yOf(0));
  g.lineTo(width - 10, yOf(0));
  g.stroke();
  const barWidth = Math.max(1, (width - 40) / lags.length - 1);
  lags.forEach((m, k) => {
    const v = normalised[k];
    if (Number.isNaN(v)) return;
    const clamped = Math.max(-1, Math.min(1, v));
    g.fillStyle = m === bestLag ? '#d62728' : '#1f77b4';
    const y0 = yOf(0);
    const y1 = yOf(clamped);
    g.fillRect(xOf(m) - barWidth / 2, Math.min(y0, y1), barWidth, Math.max(1, Math.abs(y1 - y0)));
  });
  g.strokeStyle = 'rgba(0,0,0,0.35)';
  g.beginPath();
  g.moveTo(xOf(-reach), yOf(0));
  g.lineTo(xOf(0), yOf(1));
  g.lineTo(xOf(reach), yOf(0));
  g.stroke();
  g.fillStyle = '#000';
  g.font = '11px sans-serif';
  g.fillText('1', 4, yOf(1) + 4);
  g.fillText('0', 4, yOf(0) + 4);
  g.fillText('-1', 4, yOf(-1) + 4);
  const step = shown.profile.step;
  g.textAlign = 'center';
  for (const m of new Set([-reach, 0, reach, bestLag])) {
    g.fillStyle = m === bestLag ? '#d62728' : '#000';
    g.fillText('lag ' + m * step, xOf(m), height - 3);
  }
  g.textAlign = 'start';
}

