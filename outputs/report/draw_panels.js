// Drawing the panels beside the map: the pair with its profile, the
// groups' table and the cut's controls, the search's lists, the ranked list
// of --against and the summary. Each reads the state; events.js makes the
// controls change it.
const overlayPlot = $('pair-plot');
const profilePlot = $('profile-plot');
const groupsShown = 50;   // rows of the groups' table a page
const membersShown = 6;   // members listed before "and k more"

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

// ---- the groups -------------------------------------------------------------------
function membersCell(members, g) {
  const cell = element('td');
  const listed = state.opened.has(g) ? members : members.slice(0, membersShown);
  cell.appendChild(document.createTextNode(listed.map((i) => names[i]).join(', ')));
  if (listed.length < members.length) {
    cell.appendChild(document.createTextNode(' '));
    const more = element('button', 'and ' + (members.length - listed.length) + ' more', 'more');
    more.type = 'button';
    more.dataset.group = String(g);
    cell.appendChild(more);
  }
  return cell;
}

function drawGroups() {
  const groups = state.groups;
  const body = $('groups-body');
  body.replaceChildren();
  const count = groups.members.length;
  const first = state.groupsPage * groupsShown;
  const end = Math.min(count, first + groupsShown);
  for (let g = first; g < end; ++g) {
    const members = groups.members[g];
    const row = element('tr', undefined, 'link');
    row.dataset.group = String(g);
    const swatch = element('td', String(g + 1));
    swatch.style.borderLeft = '6px solid ' + groupColour(g);
    row.appendChild(swatch);
    row.appendChild(element('td', String(members.length)));
    row.appendChild(element('td', groups.medoids ? names[groups.medoids[g]] : '\u2014'));
    row.appendChild(membersCell(members, g));
    body.appendChild(row);
  }
  $('groups-count').textContent = count + (count === 1 ? ' group' : ' groups');
  const paged = count > groupsShown;
  $('groups-pages').hidden = !paged;
  $('groups-shown').textContent = paged ? 'groups ' + (first + 1) + '-' + end + ' of ' + count : '';
  $('groups-previous').disabled = first === 0;
  $('groups-next').disabled = end >= count;
  $('groups-note').textContent = groups.medoids ? ''
    : 'Medoids need the whole table, which this page does not hold for ' + n + ' files; they are shown for the run\'s own cut.';
}

// The controls show the cut: the threshold (for a cut by K, one that gives
// the same groups where there is one) and the number of groups.
function cutThreshold() {
  const groups = state.groups;
  return groups.threshold !== undefined ? groups.threshold : numbers.thresholdFor(mergeHeight, groups.kept);
}

function drawCut() {
  const t = cutThreshold();
  if (!Number.isNaN(t)) $('threshold').value = String(t);
  $('threshold-value').value = Number.isNaN(t) ? '' : String(t);
  $('clusters').value = String(state.groups.members.length);
}

function drawCutNote() {
  const note = $('cut-note');
  if (state.cutError) {
    note.textContent = state.cutError;
  } else if (Number.isNaN(cutThreshold())) {
    note.textContent = 'No threshold gives these ' + state.groups.members.length + ' groups: joins of equal height.';
  } else {
    note.textContent = '';
  }
  note.classList.toggle('refused', state.cutError !== '');
}

// ---- the search ------------------------------------------------------------------
function drawFound() {
  const i = state.found;
  $('found').hidden = i < 0;
  if (i < 0) return;
  const list = $('nearest');
  list.replaceChildren();
  $('found-name').textContent = names[i];
  for (const [j, v] of nearestOf(i, 10)) {
    const item = element('li');
    const link = element('a', names[j]);
    link.href = '#pair-section';
    link.dataset.pair = i + ' ' + j;
    item.appendChild(link);
    item.appendChild(document.createTextNode(' ' + valueText(v)));
    list.appendChild(item);
  }
}

function drawMatches() {
  const list = $('matches');
  list.replaceChildren();
  for (const i of state.matches) {
    const item = element('li');
    const button = element('button', names[i]);
    button.type = 'button';
    button.dataset.file = String(i);
    item.appendChild(button);
    list.appendChild(item);
  }
}

// ---- the ranked list (one reference against each file) --------------------------
// Drawn once: it does not change. The small overlays share one budget of
// products for their best lags.
function drawRanked(ranked) {
  const body = $('ranked-body');
  const each = Math.floor(listBudget / Math.max(1, Math.min(overlaysListed, n)));
  ranked.forEach((j, rank) => {
    const row = element('tr', undefined, 'link');
    row.dataset.pair = '0 ' + (j + 1);
    row.appendChild(element('td', String(rank + 1)));
    row.appendChild(element('td', names[j]));
    row.appendChild(element('td', valueText(againstValues[j])));
    const cell = element('td');
    if (rank < overlaysListed) {
      // The reference (grey) and the file, shifted by its best lag.
      const small = element('canvas');
      small.width = 180;
      small.height = 34;
      const profile = pairProfile(0, j + 1, each);
      const g = small.getContext('2d');
      const step = profile.step;
      const a = seriesOf(0, 0, step);
      const b = seriesOf(j + 1, profile.bestLag * step, step);
      const [bottom, top] = rangeOf(a.concat(b));
      const last = Math.max(1, (exactSignals ? signalCount : buckets * step) - 1);
      drawSeries(g, 180, 34, a, 0, last, bottom, top, '#999');
      drawSeries(g, 180, 34, b, 0, last, bottom, top, '#d62728');
      cell.appendChild(small);
    }
    row.appendChild(cell);
    body.appendChild(row);
  });
}

function drawSummary() {
  const what = against
    ? data.against.reference + ' against ' + n + (n === 1 ? ' file' : ' files')
    : n + (n === 1 ? ' file, ' : ' files, ') + (n * (n - 1)) / 2 + ' pairs';
  const how = [];
  if (data.fast) how.push('--fast');
  if (data.center) how.push('centred');
  $('summary').textContent = what + '; window width ' + s + ', ' + signalCount + ' values a file' +
    (how.length ? ' (' + how.join(', ') + ')' : '') + '.';
  const notes = [];
  if (!against && !exactTable) {
    notes.push('The map shows means of blocks of ' + blockSize + ' files; the page holds each file\'s ' +
      nearestCount + ' nearest files exactly.');
  }
  if (!exactSignals) {
    notes.push('Signals are held as envelopes (least and greatest of every ' + signals.width +
      ' samples); their overlays and profiles are approximations.');
  }
  $('notes').textContent = notes.join(' ');
}
