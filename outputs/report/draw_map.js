// Drawing the map, its overlay, the dendrogram, the colour scale and the
// hover's box: each reads the state and the data, and writes only pixels
// and text.
const $ = (id) => document.getElementById(id);
function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (className) e.className = className;
  return e;
}

const palette = ['#1f77b4', '#ff7f0e', '#2ca02c', '#d62728', '#9467bd', '#8c564b', '#e377c2', '#7f7f7f',
  '#bcbd22', '#17becf', '#393b79', '#637939'];
const groupColour = (g) => palette[g % palette.length];

const mapCanvas = $('map');
const overlayCanvas = $('map-overlay');
const treeCanvas = $('tree');
const scaleCanvas = $('scale');
const tip = $('tip');

// The map's colours, looked up rather than computed for every pixel: the
// middles of 1024 steps over [-1, 1], then the colour of no number. Each as
// one opaque RGBA pixel, written as a single 32-bit word (in the machine's
// byte order, as the image's bytes are read). The palettes share the
// scale's points: the heat map's (the program's, and the default) and one
// that readers with any common colour blindness tell apart (purple to
// orange through white).
const palettes = {
  heat: scale,
  safe: { points: scale.points, colours: ['5e3c99', 'b2abd2', 'f7f7f7', 'fdb863', 'e66101'].map(hexColour),
    none: scale.none },
};
const steps = 1024;
const colourTable = new Uint32Array(steps + 1);
const colourBytes = new Uint8Array(colourTable.buffer);
let tablePalette = '';
function paletteTable() {
  if (tablePalette === state.colours.palette) return colourTable;
  tablePalette = state.colours.palette;
  for (let k = 0; k <= steps; ++k) {
    colourBytes.set(numbers.colourOf(numbers.stepValue(k, steps), palettes[tablePalette]).concat([255]), 4 * k);
  }
  return colourTable;
}
// A value's step on the current scale.
function scaleStep(v) {
  const { low, centre, high } = state.colours;
  return numbers.colourStep(views.scaledValue(v, low, centre, high), steps);
}
// A separator between groups is drawn only beside a group at least this
// wide (in pixels): thousands of small groups would have their lines cover
// the map.
const separatorGroupWidth = 4;

function cellAt(px, py) {
  const size = mapCanvas.width;
  const { r0, r1, c0, c1 } = state.view;
  const r = Math.min(r1 - 1, r0 + Math.floor((py * (r1 - r0)) / size));
  const c = Math.min(c1 - 1, c0 + Math.floor((px * (c1 - c0)) / size));
  return [r, c];
}

// The value of leaf-order cell (r, c) where the page holds every value, else
// the mean of block (r, c).
const cellValue = exactTable ? (r, c) => exactValue(order[r], order[c]) : (r, c) => blockMeans[r * blockSide + c];

// Mean of the leaf-order cells [ra, rb) x [ca, cb), NaNs passed over: over
// the cells themselves, or over the blocks they touch.
function meanOfCells(ra, rb, ca, cb) {
  if (exactTable) return numbers.meanOver(ra, rb, ca, cb, cellValue);
  const [ba, bb] = numbers.blocksOver(ra, rb, blockSize);
  const [ka, kb] = numbers.blocksOver(ca, cb, blockSize);
  return numbers.meanOver(ba, bb, ka, kb, cellValue);
}

let mapImage = null;
function drawMap() {
  const size = mapCanvas.width;
  const g = mapCanvas.getContext('2d');
  if (!mapImage || mapImage.width !== size) mapImage = g.createImageData(size, size);
  const pixels = new Uint32Array(mapImage.data.buffer);
  const colours = paletteTable();
  const { r0, r1, c0, c1 } = state.view;
  const rowEdges = new Int32Array(size + 1);
  const colEdges = new Int32Array(size + 1);
  for (let k = 0; k <= size; ++k) {
    rowEdges[k] = r0 + Math.floor((k * (r1 - r0)) / size);
    colEdges[k] = c0 + Math.floor((k * (c1 - c0)) / size);
  }
  // A unit is a cell of the table, or a block where the page holds blocks.
  // A pixel no wider than a unit takes the value of the unit under it; a
  // wider one, the mean of the units it covers. A row of pixels over the
  // same units as the row above is a copy of it, which is most rows when
  // zoomed in.
  const unit = exactTable ? 1 : blockSize;
  const unitOf = (edges, k) => Math.floor(edges[k] / unit);
  const unitEnd = (edges, k) => (edges[k + 1] - edges[k] <= unit ? unitOf(edges, k) + 1
    : Math.ceil(edges[k + 1] / unit));
  const colA = new Int32Array(size);
  const colB = new Int32Array(size);
  for (let px = 0; px < size; ++px) {
    colA[px] = unitOf(colEdges, px);
    colB[px] = unitEnd(colEdges, px);
  }
  let aboveA = -1;
  let aboveB = -1;
  for (let py = 0; py < size; ++py) {
    const ua = unitOf(rowEdges, py);
    const ub = unitEnd(rowEdges, py);
    if (ua === aboveA && ub === aboveB) {
      pixels.copyWithin(py * size, (py - 1) * size, py * size);
      continue;
    }
    aboveA = ua;
    aboveB = ub;
    let leftA = -1;
    let leftB = -1;
    let colour = 0;
    for (let px = 0; px < size; ++px) {
      const va = colA[px];
      const vb = colB[px];
      if (va !== leftA || vb !== leftB) {
        const v = ub - ua === 1 && vb - va === 1 ? cellValue(ua, va) : meanOfCells(ua * unit, ub * unit, va * unit, vb * unit);
        colour = colours[scaleStep(v)];
        leftA = va;
        leftB = vb;
      }
      pixels[py * size + px] = colour;
    }
  }
  g.putImageData(mapImage, 0, 0);
  const blockNote = exactTable ? '' : (r1 - r0 <= size ? ' (blocks of ' + blockSize + ' files; exact values for each file\'s nearest)' : '');
  $('view-note').textContent = 'Rows ' + (r0 + 1) + '-' + r1 + ', columns ' + (c0 + 1) + '-' + c1 + ' of ' + n +
    ' in the tree\'s order' + blockNote + '.';
}

// Group separators, the found file, the hovered cell and a drag rectangle:
// redrawn without the map beneath.
function drawOverlay() {
  const size = overlayCanvas.width;
  const g = overlayCanvas.getContext('2d');
  g.clearRect(0, 0, size, size);
  const { r0, r1, c0, c1 } = state.view;
  const ry = (r) => ((r - r0) * size) / (r1 - r0);
  const cx = (c) => ((c - c0) * size) / (c1 - c0);
  if (state.groups) {
    g.strokeStyle = 'rgba(0,0,0,0.55)';
    g.lineWidth = 1;
    g.beginPath();
    const labels = Array.from(order, (i) => state.groups.groupOf[i]);
    for (const p of numbers.separators(labels, r0, r1, (separatorGroupWidth * (r1 - r0)) / size)) {
      g.moveTo(0, ry(p));
      g.lineTo(size, ry(p));
    }
    for (const p of numbers.separators(labels, c0, c1, (separatorGroupWidth * (c1 - c0)) / size)) {
      g.moveTo(cx(p), 0);
      g.lineTo(cx(p), size);
    }
    g.stroke();
  }
  if (state.found >= 0) {
    const p = position[state.found];
    g.fillStyle = 'rgba(255,200,0,0.35)';
    const hgt = Math.max(2, ry(p + 1) - ry(p));
    const wid = Math.max(2, cx(p + 1) - cx(p));
    if (p >= r0 && p < r1) g.fillRect(0, ry(p), size, hgt);
    if (p >= c0 && p < c1) g.fillRect(cx(p), 0, wid, size);
  }
  if (state.hovered) {
    const { r, c } = state.hovered;
    g.strokeStyle = '#000';
    g.lineWidth = 1.5;
    g.strokeRect(cx(c), ry(r), Math.max(2, cx(c + 1) - cx(c)), Math.max(2, ry(r + 1) - ry(r)));
  }
  if (state.drag) {
    const [x0, y0, x1, y1] = state.drag;
    g.strokeStyle = '#000';
    g.setLineDash([4, 3]);
    g.strokeRect(Math.min(x0, x1), Math.min(y0, y1), Math.abs(x1 - x0), Math.abs(y1 - y0));
    g.setLineDash([]);
  }
}

// The scale's bar from its low end to its high end, through its centre.
function drawScale() {
  const g = scaleCanvas.getContext('2d');
  const width = scaleCanvas.width;
  const { low, high } = state.colours;
  for (let px = 0; px < width; ++px) {
    const [r, gr, b] = numbers.colourOf(views.scaledValue(low + ((high - low) * px) / (width - 1),
      low, state.colours.centre, high), palettes[state.colours.palette]);
    g.fillStyle = 'rgb(' + r + ',' + gr + ',' + b + ')';
    g.fillRect(px, 0, 1, 14);
  }
  $('scale-low-text').textContent = valueText(low, 4);
  $('scale-high-text').textContent = valueText(high, 4);
}

function drawScaleNote() {
  $('scale-note').textContent = state.scaleError;
  $('scale-note').classList.toggle('refused', state.scaleError !== '');
}

function hoverText(r, c) {
  const i = order[r];
  const j = order[c];
  const value = exactValue(i, j);
  const lines = [names[i], names[j]];
  if (value !== null) {
    lines.push('value ' + valueText(value));
  } else {
    const br = Math.floor(r / blockSize);
    const bc = Math.floor(c / blockSize);
    lines.push('block mean ' + valueText(blockMeans[br * blockSide + bc], 4) + ' (not among either file\'s nearest)');
  }
  if (state.groups) {
    lines.push('groups ' + (state.groups.groupOf[i] + 1) + ' and ' + (state.groups.groupOf[j] + 1));
  }
  return lines;
}

function drawTip() {
  const hovered = state.hovered;
  tip.hidden = !hovered;
  if (!hovered) return;
  tip.replaceChildren();
  for (const line of hoverText(hovered.r, hovered.c)) tip.appendChild(element('div', line));
  tip.style.left = (hovered.x + 14) + 'px';
  tip.style.top = (hovered.y + 14) + 'px';
}
