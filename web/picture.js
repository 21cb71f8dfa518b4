// The page's script, part 4 of 6: the picture of the image, one cell a
// byte, coloured by what the trace made of it, and its selection by the
// mouse and the keys.

  // The picture shows the pages that hold loaded bytes, one cell a byte,
  // rows of 256, 128, 64 or 32 cells, so that a small image is not lost in
  // 64 KiB of nothing; the selected bytes stand out.
  let pictureStart = 0;
  let pictureColumns = 256;
  let pictureEnd = 0;
  function drawPicture() {
    if (!roles) {
      return;
    }
    const low = roles.findIndex((role) => role !== 0);
    if (low < 0) {
      $("picture-box").hidden = true;
      return;
    }
    let high = 65535;
    while (roles[high] === 0) {
      high -= 1;
    }
    const span = high - low + 1;
    pictureColumns = span > 16384 ? 256 : span > 4096 ? 128 : span > 1024 ? 64 : 32;
    pictureStart = low - (low % pictureColumns);
    pictureEnd = high;
    const rows = Math.ceil((high + 1 - pictureStart) / pictureColumns);
    const canvas = $("picture");
    canvas.width = pictureColumns;
    canvas.height = rows;
    const cell = 512 / pictureColumns;
    canvas.style.width = 512 + "px";
    canvas.style.height = rows * cell + "px";
    const context = canvas.getContext("2d");
    const pixels = context.createImageData(pictureColumns, rows);
    const cells = new Uint32Array(pixels.data.buffer);
    const first = selection ? selection.first : 65536;
    const last = selection ? selection.last : -1;
    for (let cellIndex = 0; cellIndex < cells.length; cellIndex += 1) {
      const address = pictureStart + cellIndex;
      cells[cellIndex] = address >= first && address <= last ? selectedPixel
                                                              : pixelOf[address < 65536 ? roles[address] : 0];
    }
    context.putImageData(pixels, 0, 0);
    $("picture-title").textContent = "The image, one cell a byte: " + hex(pictureStart) + " to " + hex(high) +
      ", " + pictureColumns + " bytes a row";
    $("picture-box").hidden = false;
  }

  function cellAt(event) {
    const canvas = $("picture");
    const x = Math.min(canvas.width - 1, Math.max(0, Math.floor(event.offsetX * canvas.width / canvas.clientWidth)));
    const y = Math.min(canvas.height - 1, Math.max(0, Math.floor(event.offsetY * canvas.height / canvas.clientHeight)));
    return Math.min(65535, pictureStart + y * pictureColumns + x);
  }

  // What a cell's byte is and why, as the trace says: its address, its role
  // and the first reason of the chain.
  function describe(address) {
    const role = roles ? roleNames[roles[address]] : "";
    const why = core && doc ? core.UTF8ToString(core._tw_why(address)) : "";
    const reasons = why.replace(/^why /, "").split("; ");
    const first = reasons[0].replace(/^[0-9A-F]{4}: /, "");
    $("picked").textContent = hex(address) + ": " + role + (why && roles[address] !== 0 ? " \u2014 " + first : "");
  }

  let dragging = false;
  $("picture").addEventListener("mousedown", (event) => {
    if (!doc || event.button !== 0) {
      return;
    }
    const address = cellAt(event);
    if (!event.shiftKey || anchor === null) {
      anchor = address;
    }
    dragging = true;
    select(anchor, address, true);
  });
  $("picture").addEventListener("mousemove", (event) => {
    if (!roles) {
      return;
    }
    const address = cellAt(event);
    describe(address);
    if (dragging && (event.buttons & 1) && selection && address !== (anchor === selection.first ? selection.last : selection.first)) {
      select(anchor, address, true);
    }
  });
  document.addEventListener("mouseup", () => {
    if (dragging) {
      dragging = false;
      if (selection) {
        select(selection.first, selection.last, false);
        $("picture").focus({ preventScroll: true });
      }
    }
  });

  // From the keyboard: the arrows move over the cells, with Shift they
  // select; Enter shows the selection in the source.
  $("picture").addEventListener("keydown", (event) => {
    if (!doc || !roles) {
      return;
    }
    const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -pictureColumns, ArrowDown: pictureColumns };
    if (event.key in moves && !event.altKey && !event.ctrlKey) {
      event.preventDefault();
      const at = selection ? (anchor === selection.first ? selection.last : selection.first) : pictureStart - 1;
      const next = Math.max(pictureStart, Math.min(pictureEnd, at + moves[event.key]));
      if (!event.shiftKey || anchor === null) {
        anchor = next;
      }
      select(anchor, next, true);
      describe(next);
    } else if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      if (!selection) {
        anchor = pictureStart;
        select(pictureStart, pictureStart, true);
      }
      select(selection.first, selection.last, false);
    }
  });
