// The map's axes: the dendrograms of its rows (left) and of its columns
// (above), and the files' names beside the rows and below the columns
// wherever the rows or columns shown are few enough to label. Each reads
// the state and writes only pixels and text.
const columnTreeCanvas = $('column-tree');
const namePixels = 8;  // the least height of a row that carries its name

// Where a dendrogram's leaves and joins are drawn for the files first ... end
// - 1 of the leaf order along an axis `length` long: `along` on that axis,
// `depth` from the root (0) to the leaves (`deep`).
function treeLayout(first, end, length, deep) {
  const along = new Float64Array(n + merges);
  const depth = new Float64Array(n + merges);
  for (let i = 0; i < n; ++i) {
    along[i] = ((position[i] - first + 0.5) * length) / (end - first);
    depth[i] = deep;
  }
  for (let k = 0; k < merges; ++k) {
    const c = n + k;
    along[c] = (along[mergeA[k]] + along[mergeB[k]]) / 2;
    depth[c] = deep - 4 - ((deep - 8) * mergeHeight[k]) / topHeight;
  }
  return { along, depth };
}

// A dendrogram on `canvas`, its joins over the leaf order's first ... end - 1;
// `at(along, depth)` turns a place into the canvas's [x, y]. Joins the cut
// keeps take their group's colour; the cut by threshold is a dashed line.
function drawDendrogram(canvas, first, end, length, deep, at) {
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  const { along, depth } = treeLayout(first, end, length, deep);
  const kept = state.groups ? state.groups.kept : 0;
  // One path a colour: a stroke a join would take a frame's time at
  // thousands of files.
  const paths = new Map();
  for (let k = 0; k < merges; ++k) {
    const c = n + k;
    if (clusterEnd[c] <= first || clusterFirst[c] >= end) continue;
    const colour = k < kept && state.groups ? groupColour(state.groups.groupOf[order[clusterFirst[c]]]) : '#888';
    if (!paths.has(colour)) paths.set(colour, []);
    paths.get(colour).push(k);
  }
  const line = (points) => {
    g.moveTo(...at(...points[0]));
    for (const p of points.slice(1)) g.lineTo(...at(...p));
  };
  for (const [colour, joins] of paths) {
    g.strokeStyle = colour;
    g.lineWidth = colour === '#888' ? 1 : 1.5;
    g.beginPath();
    for (const k of joins) {
      const c = n + k;
      const a = mergeA[k];
      const b = mergeB[k];
      line([[along[a], depth[a]], [along[a], depth[c]], [along[b], depth[c]], [along[b], depth[b]]]);
    }
    g.stroke();
  }
  if (state.groups && state.groups.threshold !== undefined) {
    const cut = deep - 4 - ((deep - 8) * (1 - state.groups.threshold)) / topHeight;
    g.strokeStyle = '#c00';
    g.setLineDash([3, 3]);
    g.beginPath();
    line([[0, cut], [length, cut]]);
    g.stroke();
    g.setLineDash([]);
  }
}

// The rows' dendrogram, root on the left and the leaves against the map.
function drawTree() {
  const { r0, r1 } = state.view;
  drawDendrogram(treeCanvas, r0, r1, treeCanvas.height, treeCanvas.width, (along, depth) => [depth, along]);
}

// The columns' dendrogram, root at the top and the leaves against the map.
function drawColumnTree() {
  const { c0, c1 } = state.view;
  drawDendrogram(columnTreeCanvas, c0, c1, columnTreeCanvas.width, columnTreeCanvas.height,
    (along, depth) => [along, depth]);
}

// The names of the files first ... end - 1 of the leaf order along an axis
// `length` pixels long, or none where a row would be narrower than
// namePixels (the hover names every cell).
function drawAxisNames(box, first, end, length, edge) {
  box.replaceChildren();
  if (!views.namesFit(end - first, length, namePixels)) return false;
  const cell = length / (end - first);
  const font = Math.min(12, Math.floor(cell) - 1);
  for (let p = first; p < end; ++p) {
    const label = element('span', names[order[p]]);
    label.style[edge] = ((p - first) * cell) + 'px';
    label.style.fontSize = font + 'px';
    label.style[edge === 'top' ? 'lineHeight' : 'width'] = cell + 'px';
    box.appendChild(label);
  }
  return true;
}

function drawNames() {
  const { r0, r1, c0, c1 } = state.view;
  const rows = drawAxisNames($('row-names'), r0, r1, mapCanvas.height, 'top');
  const columns = drawAxisNames($('column-names'), c0, c1, mapCanvas.width, 'left');
  $('names-note').textContent = rows && columns ? ''
    : 'Names show beside the map at ' + Math.floor(mapCanvas.height / namePixels) +
      ' rows or fewer: zoom in, or hover a cell for its names.';
}
