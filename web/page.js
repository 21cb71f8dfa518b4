"use strict";
// The page: takes a dropped or chosen file, hands its bytes and the controls'
// state to the core (compiled to WebAssembly), and shows or downloads what
// comes back. Nothing leaves the user's computer.
//
// Source shown in the field is a piece of work: bytes selected in it or in
// the picture can be marked as code, data, text or fill, named and
// commented. Each action changes a line of the info file the page keeps, the
// trace runs again and the source and the picture follow; the info file can
// be saved and loaded, and tarnwick-cli --asm --info reads it alike.
//
// The script is in six parts, by concern, joined in order into this one
// function at build time (web/CMakeLists.txt): this one (the state, the
// core, a file listed), source_view.js, panels.js, picture.js, actions.js
// and page_end.js, which closes the function.
(function () {
  const $ = (id) => document.getElementById(id);
  const field = $("listing");
  const decoder = new TextDecoder("latin1");
  const blockLines = 256;
  // Colours of the picture by what the trace made of a byte: the legend's
  // swatches (.c0 to .c7 in the style sheet) say them.
  const colours = [0, 1, 2, 3, 4, 5, 6, 7].map((role) => {
    const swatch = document.querySelector(".swatch.c" + role);
    const rgb = getComputedStyle(swatch).backgroundColor.match(/\d+/g) || ["255", "255", "255"];
    return rgb.slice(0, 3).map(Number);
  });
  const selectedColour = [255, 214, 0];
  // The same as the picture's pixels, red first in memory, opaque.
  const pixel = ([red, green, blue]) => ((255 << 24) | (blue << 16) | (green << 8) | red) >>> 0;
  const pixelOf = Uint32Array.from(colours, pixel);
  const selectedPixel = pixel(selectedColour);
  const roleNames = ["not loaded", "instruction", "operand", "data", "text", "argument", "code address", "fill"];
  const hex = (value) => value.toString(16).toUpperCase().padStart(4, "0");
  let core = null;
  let runs = 0;
  let roles = null;
  // The source the actions work on: the last one shown in the field.
  //   bytes, name: the input it came from
  //   first: the index of its first block in the field
  //   texts: each block's text
  //   lines: each line's address (-1 for a line without bytes)
  //   byAddress: [address, line] of the lines with bytes, in order
  //   labels: each label's line
  let doc = null;
  let kept = "";        // the info file the page keeps: as loaded, then as each action changed it
  let keptName = "";    // the name it was loaded by
  let infoLoading = Promise.resolve();
  const undone = [];    // kept as it was before each action, the last on top
  const redone = [];
  let selection = null; // {first, last}: the bytes selected, by address
  let anchor = null;    // where a selection by the picture started
  const back = [];      // the lines links were followed from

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
      blocksOf(text, source);
    }
    core._tw_input(0);
  }

  // The core's job: every field of the object it takes, the page's choices over the defaults.
  function job(choices) {
    return Object.assign({name: "", format: "auto", origin: -1, cpu: "1802", remarks: false, source: false,
                          crossReference: false, syntax: "", system: "", infoName: "", infoText: "",
                          crlf: false}, choices);
  }

  // The job the controls ask for, for a file of that name.
  function controlled(name, source, toFile) {
    return job({
      name: name, format: $("format").value, origin: origin(), cpu: $("cpu").value,
      remarks: $("remarks").checked, source: source, crossReference: $("xref").checked, syntax: $("syntax").value,
      system: $("system").value, infoName: keptName || "page.info", infoText: kept, crlf: toFile,
    });
  }

  function say(text) {
    $("message").textContent = text;
  }

  function finished(ms) {
    runs += 1;
    document.body.dataset.runs = String(runs);
    document.body.dataset.lastRunMs = ms.toFixed(1);
  }

  // An address as the command line and the info file take it: 8000,
  // 0x8000, $8000 or 8000H, leading zeros allowed; NaN where it is none.
  function parsedAddress(text) {
    const found = /^(?:0x|\$)?([0-9a-f]+)$|^([0-9a-f]+)h$/i.exec(text);
    const value = found ? parseInt(found[1] || found[2], 16) : NaN;
    return value <= 0xFFFF ? value : NaN;
  }

  // The origin the controls give; -1 when empty.
  function origin() {
    const typed = $("origin").value.trim();
    if (typed === "") {
      return -1;
    }
    const value = parsedAddress(typed);
    if (Number.isNaN(value)) {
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

  // What is wrong with an info file's text, or "".
  function infoProblem(text) {
    return withText(text, (pointer) => core.UTF8ToString(core._tw_check_info(pointer)));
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

  // Runs the core on bytes as asked and says its message; where it made
  // something, shows the address reached and the report and gives the
  // output's bytes (valid until the next run), else null.
  function runCore(bytes, asked) {
    core.HEAPU8.set(bytes, core._tw_input(bytes.length));
    const result = core.runJob(asked);
    // What went wrong, or what is worth a warning though it was made.
    say(result.message);
    if (!result.made) {
      return null;
    }
    $("reached").value = result.reached;
    $("report").textContent = result.report;
    const start = core._tw_output();
    return core.HEAPU8.subarray(start, start + core._tw_output_length());
  }

  // Lists one file as the controls say: into the field (after what it holds)
  // or as a download, the listing or the source.
  async function listFile(file) {
    await ready;
    await infoLoading;
    list(new Uint8Array(await file.arrayBuffer()), file.name);
  }

  // The file listed last into the field, and where its lines start there:
  // a change of the options lists it again in their place.
  let shown = null;

  function list(bytes, name) {
    const started = performance.now();
    say("");
    if (!$("to-file").checked) {
      shown = {bytes: bytes, name: name, first: field.children.length};
    }
    let asked;
    const source = $("source").checked;
    const toFile = $("to-file").checked;
    try {
      // The file ends its lines as the window's file does, CR LF; the field's lines end in LF.
      asked = controlled(name, source, toFile);
    } catch (error) {
      say(error.message);
      finished(0);
      return;
    }
    const output = runCore(bytes, asked);
    const madeAt = performance.now();
    if (!output) {
      finished(performance.now() - started);
      return;
    }
    if (toFile) {
      download(output.slice(), name + (source ? ".asm" : "-disasm.txt"));
    } else if (source) {
      // A new piece of work: the kept info file stays, its history starts afresh.
      doc = {bytes: bytes, name: name, first: field.children.length};
      show(decoder.decode(output));
      selection = null;
      $("selection-text").textContent = "Select bytes in the source or the picture";
      back.length = 0;
      undone.length = 0;
      redone.length = 0;
    } else {
      // A listing after the work ends it: the field now holds more after it.
      doc = null;
      linker.disconnect();
      field.append(blocksOf(decoder.decode(output), false));
    }
    if (source) {
      takeRoles();
      drawPicture();
    } else {
      $("picture-box").hidden = true;
    }
    showActions();
    finished(performance.now() - started);
    document.body.dataset.lastRunCoreMs = (madeAt - started).toFixed(1);
  }
