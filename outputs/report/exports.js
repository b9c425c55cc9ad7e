// What the page gives to take away: the groups as the program's groups
// file, the names of the rows shown, and the view as a picture. Each reads
// the state; the buttons (events.js) save what these make.

// The current groups as --clusters-out writes them.
const groupsExport = () => views.groupsTsv(names, state.groups.members, state.groups.medoids);

// The files of the rows shown, in the map's order, one a line.
function selectionExport() {
  const { r0, r1 } = state.view;
  let text = '';
  for (let p = r0; p < r1; ++p) text += names[order[p]] + '\n';
  return text;
}

// The view as one PNG: the columns' dendrogram above the map, the rows' on
// its left, the map with what is drawn over it.
function viewPng() {
  const picture = element('canvas');
  picture.width = treeCanvas.width + mapCanvas.width;
  picture.height = columnTreeCanvas.height + mapCanvas.height;
  const g = picture.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, picture.width, picture.height);
  g.drawImage(columnTreeCanvas, treeCanvas.width, 0);
  g.drawImage(treeCanvas, 0, columnTreeCanvas.height);
  g.drawImage(mapCanvas, treeCanvas.width, columnTreeCanvas.height);
  g.drawImage(overlayCanvas, treeCanvas.width, columnTreeCanvas.height);
  return picture.toDataURL('image/png');
}

function saveUrl(file, url) {
  const link = element('a');
  link.href = url;
  link.download = file;
  document.body.appendChild(link);
  link.click();
  link.remove();
}

function save(file, type, text) {
  const url = URL.createObjectURL(new Blob([text], { type: type + ';charset=utf-8' }));
  saveUrl(file, url);
  setTimeout(() => URL.revokeObjectURL(url), 0);
}
