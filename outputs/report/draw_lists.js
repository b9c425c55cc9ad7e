// Drawing the lists beside the map: the groups' table and the cut's
// controls, the search's lists, the ranked list of --against and the
// summary. Each reads the state; events.js makes the controls change it.
const groupsShown = 50;   // rows of the groups' table a page
const membersShown = 6;   // members listed before "and k more"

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
  const met = against ? data.against.files : n;
  const what = against
    ? data.against.reference + ' against ' + met + (met === 1 ? ' file' : ' files') +
      (met > n ? ', the best ' + n + ' shown' : '')
    : n + (n === 1 ? ' file, ' : ' files, ') + (n * (n - 1)) / 2 + ' pairs';
  const how = [];
  if (data.fast) how.push('--fast');
  if (data.center) how.push('centred');
  if (data.prepared) how.push('prepared: ' + data.prepared);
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
