// The page's script, part 5 of 6: the actions on the work and the info
// file the page keeps: marks, names, comments, operand formats, undo and
// redo, the trace run again, the info file saved and loaded.

  // The lines of the info file the page keeps, as they read: ranges of a
  // kind, plain entries, labels, comments and operands' formats, by address.
  function lineKind(line) {
    const words = line.trim().split(/\s+/);
    const kind = words[0].toLowerCase();
    if (/^(data|text|fill)$/.test(kind) && words.length === 2 && /^[^-]+-[^-]+$/.test(words[1])) {
      const [first, last] = words[1].split("-").map(parsedAddress);
      return {kind: kind, first: first, last: last};
    }
    if ((kind === "entry" || kind === "label" || kind === "comment" || kind === "operand") && words.length >= 2) {
      return {kind: kind, first: parsedAddress(words[1]), last: parsedAddress(words[1]), words: words};
    }
    return {kind: ""};
  }

  // The info file with what the selection was marked as, named or
  // commented: ranges and plain entries the mark covers give way to it.
  function edited(action, words) {
    const {first, last} = selection;
    const lines = kept.split("\n").filter((line, index, all) => index < all.length - 1 || line !== "");
    const result = [];
    for (const line of lines) {
      const read = lineKind(line);
      const covers = read.first <= last && read.last >= first;
      if (action.startsWith("mark") && covers && /^(data|text|fill)$/.test(read.kind)) {
        // The parts outside the selection stay as they were.
        if (read.first < first) {
          result.push(read.kind + " " + hex(read.first) + "-" + hex(first - 1));
        }
        if (read.last > last) {
          result.push(read.kind + " " + hex(last + 1) + "-" + hex(read.last));
        }
      } else if (action.startsWith("mark") && covers && read.kind === "entry" && read.words.length === 2) {
        // A plain entry the new mark covers goes; mark code puts its own.
      } else if ((action === "name" && read.kind === "label" && read.first === first) ||
                 (action === "comment" && read.kind === "comment" && read.first === first) ||
                 (action === "format operand" && read.kind === "operand" && read.first === first)) {
        // Named or commented anew.
      } else {
        result.push(line);
      }
    }
    if (action === "mark code") {
      result.push("entry " + hex(first));
    } else if (action.startsWith("mark")) {
      result.push(action.slice(5) + " " + hex(first) + "-" + hex(last));
    } else if (action === "name") {
      result.push("label " + hex(first) + " " + words);
    } else if (action === "comment") {
      result.push("comment " + hex(first) + " " + words);
    } else if (action === "format operand") {
      const format = $("operand-format").value;
      result.push("operand " + hex(first) + " " + format + (/^(symbol|high|low)$/.test(format) ? " " + words : ""));
    }
    return result.join("\n") + "\n";
  }

  function act(action) {
    if (!doc) {
      return;
    }
    if (!selection) {
      say("Select bytes first: lines in the source or cells in the picture.");
      return;
    }
    const words = $("words").value.trim();
    if (action === "format operand" && /^(symbol|high|low)$/.test($("operand-format").value) && words === "") {
      say("Type the symbol in the box \u201cName or comment\u201d, then press format operand again.");
      $("words").focus();
      return;
    }
    if ((action === "name" || action === "comment") && words === "") {
      say("Type the " + (action === "name" ? "name" : "comment") + " in the box \u201cName or comment\u201d, then press " +
          action + " again.");
      $("words").focus();
      return;
    }
    change(edited(action, words), undone, null, action, words);
  }

  // Why the core refused the info line an action would add, said of what
  // the user did: of the name typed, or of the mark, never of a line number
  // of a file the user does not see.
  function refusal(problem, action, words) {
    const detail = problem.replace(/^line \d+ /, "");
    if (action === "name" && /\s/.test(words)) {
      return "Not done: \u201c" + words + "\u201d cannot be a label: a name is one word, without spaces " +
          "(a letter, then letters, digits or '_', at most 31).";
    }
    if (detail.startsWith("has ")) {
      return "Not done: the info file would have " + detail.slice(4) + ".";
    }
    const taken = detail.match(/^gives the name '(.*)' to ([0-9A-F]{4}), but line \d+ gave it to ([0-9A-F]{4})$/);
    if (taken) {
      return "Not done: the name '" + taken[1] + "' is " + taken[3] + "'s already; a name stands for one address.";
    }
    return "Not done: " + (action ? action : "the info file") + " would make a line that " + detail + ".";
  }

  // The kept info file becomes text, and the work follows; undone and
  // redone keep what it was. A change the core refuses is not made.
  function change(text, from = undone, to = null, action = "", words = "") {
    const problem = infoProblem(text);
    if (problem !== "") {
      say(refusal(problem, action, words));
      return false;
    }
    const before = kept;
    kept = text;
    if (!rerun()) {
      kept = before;
      rerun();
      return false;
    }
    from.push(before);
    if (to === null) {
      redone.length = 0;
    }
    showActions();
    return true;
  }

  function undo() {
    if (undone.length > 0) {
      const text = undone.pop();
      redone.push(kept);
      change(text, [], redone);
    }
  }

  function redo() {
    if (redone.length > 0) {
      const text = redone.pop();
      undone.push(kept);
      change(text, [], undone);
    }
  }

  // The work traced and written anew with the kept info file, in place of
  // the source shown; the selection stays. False where the core refused.
  function rerun() {
    const started = performance.now();
    let asked;
    try {
      asked = controlled(doc.name, true, false);
    } catch (error) {
      say(error.message);
      return false;
    }
    const output = runCore(doc.bytes, asked);
    const madeAt = performance.now();
    if (!output) {
      return false;
    }
    const scroll = field.scrollTop;
    show(decoder.decode(output));
    field.scrollTop = scroll;
    takeRoles();
    drawPicture();
    if (selection) {
      // The selected lines are selected again once the new source is on show.
      const {first, last} = selection;
      requestAnimationFrame(() => {
        if (selection && selection.first === first && selection.last === last) {
          select(first, last, false, false);
        }
      });
    }
    const ms = performance.now() - started;
    document.body.dataset.lastActionMs = ms.toFixed(1);
    document.body.dataset.lastActionCoreMs = (madeAt - started).toFixed(1);
    document.body.dataset.actions = String(Number(document.body.dataset.actions || "0") + 1);
    return true;
  }

  function showActions() {
    $("actions").hidden = !doc;
    $("symbols-box").hidden = !doc;
    if (!doc) {
      $("references-box").hidden = true;
    }
    $("undo").disabled = undone.length === 0;
    $("redo").disabled = redone.length === 0;
    $("back").disabled = false;
  }

  function saveInfo() {
    if (!doc) {
      return;
    }
    const base = doc.name.replace(/\.[^.]*$/, "");
    download(new TextEncoder().encode(kept), (base || doc.name) + ".info");
  }

  for (const [id, action] of [["mark-code", "mark code"], ["mark-data", "mark data"], ["mark-text", "mark text"],
                              ["mark-fill", "mark fill"], ["name", "name"], ["comment", "comment"],
                              ["operand", "format operand"]]) {
    $(id).addEventListener("click", () => act(action));
  }
  $("undo").addEventListener("click", undo);
  $("redo").addEventListener("click", redo);
  $("back").addEventListener("click", goBack);
  $("save-info").addEventListener("click", saveInfo);
  $("words").addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      act(event.shiftKey ? "comment" : "name");
    }
  });

  // An info file is checked when it is chosen, not at the next drop; a good
  // one becomes the one the page keeps (undo gives back the one before), and
  // the work on show follows it.
  $("info").addEventListener("change", (event) => {
    const chosen = event.currentTarget.files;
    $("info-name").textContent = chosen.length === 1 ? chosen[0].name : "none";
    say("");
    infoLoading = (async () => {
      await ready;
      if (chosen.length !== 1) {
        kept = "";
        keptName = "";
        return;
      }
      let text;
      let problem;
      try {
        text = await chosen[0].text();
        problem = infoProblem(text);
      } catch (error) {
        problem = "cannot be read: " + error.message;
      }
      if (problem !== "") {
        say(chosen[0].name + ": " + problem);
      } else if (doc) {
        keptName = chosen[0].name;
        change(text);
      } else {
        kept = text;
        keptName = chosen[0].name;
      }
      document.body.dataset.infoChecked = chosen[0].name;
    })();
  });
