"use strict";
// The page: takes a dropped or chosen file, hands its bytes and the controls'
// state to the core (compiled to WebAssembly), and shows or downloads what
// comes back. Nothing leaves the user's computer.
(function () {
  const $ = (id) => document.getElementById(id);
  const field = $("listing");
  const decoder = new TextDecoder("latin1");
  const blockLines = 256;
  // Colours of the picture by what the trace made of a byte: the legend's
  // swatches (.c0 to .c6 in the style sheet) say them.
  const colours = [0, 1, 2, 3, 4, 5, 6].map((role) => {
    const swatch = document.querySelector(".swatch.c" + role);
    const rgb = getComputedStyle(swatch).backgroundColor.match(/\d+/g) || ["255", "255", "255"];
    return rgb.slice(0, 3).map(Number);
  });
  const roleNames = ["not loaded", "instruction", "operand", "data", "text", "argument", "code address"];
  let core = null;
  let runs = 0;
  let sourceLines = null;  // [address, offset in the field] of the last source shown, by address
  let roles = null;

  const ready = TarnwickModule().then((module) => {
    core = module;
    listFormats();
    listPacks();
    warmUp();
    document.body.dataset.ready = "1";
  });

  // A choice for each entry of a list the core gives: "value=text;...".
  function listChoices(select, list) {
    for (const entry of list.split(";")) {
      const [value, text] = entry.split("=");
      const option = document.createElement("option");
      option.value = value;
      option.textContent = text;
      select.append(option);
    }
  }

  // The formats the core reads, by the names --format takes, and the processors.
  function listFormats() {
    listChoices($("format"), core.UTF8ToString(core._tw_formats()).replace("auto=any format", "auto=auto"));
    listChoices($("cpu"), core.UTF8ToString(core._tw_cpus()));
    listChoices($("syntax"), core.syntaxes());
  }

  // The system packs the core holds, after the file's own and none.
  function listPacks() {
    const names = { elfos: "Elf/OS", idiot4: "IDIOT/4", studio2: "Studio II" };
    for (const pack of core.UTF8ToString(core._tw_packs()).split(", ")) {
      const option = document.createElement("option");
      option.value = pack;
      option.textContent = names[pack] || pack;
      $("system").append(option);
    }
  }

  // Lists made-up bytes once, out of sight, when the page has loaded: the
  // browser compiles the hot code fully only after it has run a while, and
  // the user's first drop should not wait for that.
  function warmUp() {
    const bytes = new Uint8Array(65535);
    let seed = 7;
    for (let i = 0; i < bytes.length; i += 1) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      bytes[i] = seed >>> 24;
    }
    core.HEAPU8.set(bytes, core._tw_input(bytes.length));
    for (const source of [false, true]) {
      core.runJob(job({name: "warm-up.bin", format: "bin", cpu: "1802", remarks: true, source: source}));
      const start = core._tw_output();
      const text = decoder.decode(core.HEAPU8.subarray(start, start + core._tw_output_length()));
      blocksOf(text);
    }
    core._tw_input(0);
  }

  // The core's job: every field of the object it takes, the page's choices over the defaults.
  function job(choices) {
    return Object.assign({name: "", format: "auto", origin: -1, cpu: "1802", remarks: false, source: false,
                          crossReference: false, syntax: "", system: "", infoName: "", infoText: "",
                          crlf: false}, choices);
  }

  function say(text) {
    $("message").textContent = text;
  }

  function finished(ms) {
    runs += 1;
    document.body.dataset.runs = String(runs);
    document.body.dataset.lastRunMs = ms.toFixed(1);
  }

  // An address as the command line takes it: 8000, 0x8000, $8000 or 8000H,
  // leading zeros allowed; -1 when empty.
  function origin() {
    let text = $("origin").value.trim();
    if (text === "") {
      return -1;
    }
    const typed = text;
    if (/^0x/i.test(text)) {
      text = text.slice(2);
    } else if (text.startsWith("$")) {
      text = text.slice(1);
    } else if (/h$/i.test(text)) {
      text = text.slice(0, -1);
    }
    const value = /^[0-9a-f]+$/i.test(text) ? parseInt(text, 16) : NaN;
    if (!(value <= 0xFFFF)) {
      throw new Error("The origin takes a hexadecimal address from 0000 to FFFF, not '" + typed + "'.");
    }
    return value;
  }

  function withText(text, use) {
    const size = core.lengthBytesUTF8(text) + 1;
    const pointer = core._malloc(size);
    core.stringToUTF8(text, pointer, size);
    try {
      return use(pointer);
    } finally {
      core._free(pointer);
    }
  }

  function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "text/plain" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  async function infoText() {
    const chosen = $("info").files;
    return chosen && chosen.length === 1 ? await chosen[0].text() : "";
  }

  function infoName() {
    const chosen = $("info").files;
    return chosen && chosen.length === 1 ? chosen[0].name : "";
  }

  // Lists one file as the controls say: into the field (after what it holds)
  // or as a download, the listing or the source.
  async function listFile(file) {
    await ready;
    const bytes = new Uint8Array(await file.arrayBuffer());
    let info;
    try {
      info = await infoText();
    } catch (error) {
      say("The info file cannot be read: " + error.message);
      finished(0);
      return;
    }
    list(bytes, file.name, info);
  }

  function list(bytes, name, info) {
    const started = performance.now();
    say("");
    let at;
    try {
      at = origin();
    } catch (error) {
      say(error.message);
      finished(0);
      return;
    }
    const source = $("source").checked;
    core.HEAPU8.set(bytes, core._tw_input(bytes.length));
    const toFile = $("to-file").checked;
    // The file ends its lines as the window's file does, CR LF; the field's lines end in LF.
    const result = core.runJob(job({
      name: name, format: $("format").value, origin: at, cpu: $("cpu").value,
      remarks: $("remarks").checked, source: source, crossReference: $("xref").checked, syntax: $("syntax").value,
      system: $("system").value, infoName: infoName(), infoText: info, crlf: toFile,
    }));
    const madeAt = performance.now();
    // What went wrong, or what is worth a warning though it was made.
    say(result.message);
    if (!result.made) {
      finished(performance.now() - started);
      return;
    }
    const start = core._tw_output();
    const output = core.HEAPU8.subarray(start, start + core._tw_output_length());
    if (toFile) {
      download(output.slice(), name + (source ? ".asm" : "-disasm.txt"));
    } else {
      const firstBlock = field.children.length;
      const text = decoder.decode(output);
      append(text, source);
      if (source) {
        indexSource(firstBlock);
      }
    }
    $("reached").value = result.reached;
    $("report").textContent = result.report;
    if (source) {
      const rolesStart = core._tw_roles();
      roles = core.HEAPU8.slice(rolesStart, rolesStart + 65536);
      drawPicture();
    } else {
      $("picture-box").hidden = true;
    }
    finished(performance.now() - started);
    document.body.dataset.lastRunCoreMs = (madeAt - started).toFixed(1);
  }

  // Appends text to the field after what it holds, in blocks of lines;
  // source is left-aligned, the listing right-aligned as the window's.
  function append(text, source) {
    field.append(blocksOf(text, source));
  }

  function blocksOf(text, source) {
    const blocks = document.createDocumentFragment();
    let at = 0;
    while (at < text.length) {
      let end = at;
      for (let line = 0; line < blockLines && end < text.length; line += 1) {
        const next = text.indexOf("\n", end);
        end = next < 0 ? text.length : next + 1;
      }
      const block = document.createElement("div");
      block.className = source ? "block source" : "block";
      block.textContent = text.slice(at, end);
      blocks.append(block);
      at = end;
    }
    return blocks;
  }

  // The lines of the last source shown that carry bytes, by address, as the
  // core gives each line's address (-1 for none): [address, block, line in
  // the block].
  function indexSource(firstBlock) {
    sourceLines = [];
    const start = core._tw_line_addresses() >> 2;
    const addresses = core.HEAP32.subarray(start, start + core._tw_line_count());
    addresses.forEach((address, line) => {
      if (address >= 0) {
        sourceLines.push([address, firstBlock + Math.floor(line / blockLines), line % blockLines]);
      }
    });
  }


  // The picture shows the pages that hold loaded bytes, one cell a byte,
  // rows of 256, 128, 64 or 32 cells, so that a small image is not lost in
  // 64 KiB of nothing.
  let pictureStart = 0;
  let pictureColumns = 256;
  function drawPicture() {
    let low = roles.findIndex((role) => role !== 0);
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
    const rows = Math.ceil((high + 1 - pictureStart) / pictureColumns);
    const canvas = $("picture");
    canvas.width = pictureColumns;
    canvas.height = rows;
    const cell = 512 / pictureColumns;
    canvas.style.width = 512 + "px";
    canvas.style.height = rows * cell + "px";
    const context = canvas.getContext("2d");
    const pixels = context.createImageData(pictureColumns, rows);
    for (let cellIndex = 0; cellIndex < pictureColumns * rows; cellIndex += 1) {
      const address = pictureStart + cellIndex;
      const colour = colours[address < 65536 ? roles[address] : 0] || colours[0];
      pixels.data.set(colour, cellIndex * 4);
      pixels.data[cellIndex * 4 + 3] = 255;
    }
    context.putImageData(pixels, 0, 0);
    const hex = (value) => value.toString(16).toUpperCase().padStart(4, "0");
    $("picture-title").textContent = "The image, one cell a byte: " + hex(pictureStart) + " to " + hex(high) +
      ", " + pictureColumns + " bytes a row";
    $("picture-box").hidden = false;
  }

  // Shows an address of the picture in the source: selects its line.
  function showAddress(address) {
    const what = roles ? roleNames[roles[address]] : "";
    const hex = address.toString(16).toUpperCase().padStart(4, "0");
    $("picked").textContent = hex + ": " + what;
    if (!sourceLines || sourceLines.length === 0) {
      return;
    }
    let low = 0;
    let high = sourceLines.length - 1;
    while (low < high) {  // the last line starting at or before the address
      const middle = (low + high + 1) >> 1;
      if (sourceLines[middle][0] <= address) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    const [, blockIndex, lineInBlock] = sourceLines[low];
    const block = field.children[blockIndex];
    const node = block.firstChild;
    const text = node.data;
    let start = 0;
    for (let line = 0; line < lineInBlock; line += 1) {
      start = text.indexOf("\n", start) + 1;
    }
    let end = text.indexOf("\n", start);
    end = end < 0 ? text.length : end;
    const range = document.createRange();
    range.setStart(node, start);
    range.setEnd(node, end);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    const lineTop = range.getBoundingClientRect().top - field.getBoundingClientRect().top;
    field.scrollTop += lineTop - field.clientHeight / 3;
    field.focus({ preventScroll: true });
    document.body.dataset.selected = text.slice(start, end);
  }

  $("picture").addEventListener("click", (event) => {
    const canvas = event.currentTarget;
    const x = Math.min(canvas.width - 1, Math.floor(event.offsetX * canvas.width / canvas.clientWidth));
    const y = Math.min(canvas.height - 1, Math.floor(event.offsetY * canvas.height / canvas.clientHeight));
    showAddress(Math.min(65535, pictureStart + y * pictureColumns + x));
  });

  // From the keyboard: Enter on the picture shows its first address.
  $("picture").addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      showAddress(pictureStart);
    }
  });

  function dropOf(event) {
    return event.dataTransfer && Array.from(event.dataTransfer.types).includes("Files");
  }

  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = dropOf(event) ? "copy" : "none";
  });
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    if (!dropOf(event)) {
      return;
    }
    const files = event.dataTransfer.files;
    if (files.length !== 1) {
      say(files.length + " files were dropped at once. Tarnwick lists one file at a time: drop them one by one.");
      finished(0);
      return;
    }
    listFile(files[0]);
  });

  $("file").addEventListener("change", (event) => {
    const chosen = event.currentTarget.files;
    if (chosen.length === 1) {
      listFile(chosen[0]);
    }
    event.currentTarget.value = "";
  });
  // An info file is checked when it is chosen, not at the next drop.
  $("info").addEventListener("change", async (event) => {
    const chosen = event.currentTarget.files;
    $("info-name").textContent = chosen.length === 1 ? chosen[0].name : "none";
    say("");
    if (chosen.length !== 1) {
      return;
    }
    await ready;
    let problem;
    try {
      problem = withText(await chosen[0].text(), (pointer) => core.UTF8ToString(core._tw_check_info(pointer)));
    } catch (error) {
      problem = "cannot be read: " + error.message;
    }
    if (problem !== "") {
      say(chosen[0].name + ": " + problem);
    }
    document.body.dataset.infoChecked = chosen[0].name;
  });

  function clear() {
    field.replaceChildren();
    say("");
    $("reached").value = "";
    $("report").textContent = "";
    $("picture-box").hidden = true;
    sourceLines = null;
    roles = null;
  }
  $("clear").addEventListener("click", clear);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      clear();
    }
  });
  $("controls").addEventListener("submit", (event) => event.preventDefault());

  // For timing: lists bytes made in the page, as a drop would.
  window.tarnwickListBytes = async (bytes, name) => {
    await ready;
    list(bytes, name, await infoText());
  };
})();
