// The page's script, part 3 of 6: the panels beside the source: the
// symbols, filtered as typed, and the references of the label selected.

  // Where each label is used: the lines whose operands name it, read the
  // way the links are made, once a piece of work, when first asked.
  function uses() {
    if (doc.uses) {
      return doc.uses;
    }
    doc.uses = new Map();
    doc.texts.forEach((blockText, index) => {
      blockText.split("\n").forEach((text, k) => {
        eachPiece(text, /^[A-Za-z_][A-Za-z0-9_]*:/.exec(text), (name, label) => {
          if (label) {
            const lines = doc.uses.get(name) || [];
            if (lines[lines.length - 1] !== index * blockLines + k) {
              lines.push(index * blockLines + k);
            }
            doc.uses.set(name, lines);
          }
        });
      });
    });
    return doc.uses;
  }

  // The text of a line of the work, without its end.
  function lineText(line) {
    return (doc.texts[Math.floor(line / blockLines)] || "").split("\n")[line % blockLines] || "";
  }

  // The symbols: name, address, kind and how many lines use it; a click
  // goes to its line, typing filters them by name.
  function listSymbols() {
    const filter = $("symbol-filter").value.trim().toLowerCase();
    const found = uses();
    const kinds = ["outside", "instruction", "operand", "data", "text", "argument", "code address", "fill"];
    const items = [];
    for (const [name, line] of doc.labels) {
      if (filter && !name.toLowerCase().includes(filter)) {
        continue;
      }
      const address = doc.lines[line];
      const kind = address >= 0 ? kinds[roles[address]] || "data" : "EQU";
      const count = (found.get(name) || []).length;
      items.push("<li><a href=\"#\" data-line=\"" + line + "\">" + escaped(name) + "</a> " +
        (address >= 0 ? hex(address) + " " : "") + kind + ", " + count + (count === 1 ? " use" : " uses") + "</li>");
    }
    $("symbols").innerHTML = items.join("");
  }
  $("symbols-box").addEventListener("toggle", () => {
    if ($("symbols-box").open && doc) {
      listSymbols();
    }
  });
  $("symbol-filter").addEventListener("input", () => doc && listSymbols());
  for (const list of ["symbols", "references"]) {
    $(list).addEventListener("click", (event) => {
      const link = event.target.closest("a[data-line]");
      if (link && doc) {
        event.preventDefault();
        const here = selectedLine();
        goToLine(Number(link.dataset.line));
        if (here !== null) {
          back.push(here);
        }
      }
    });
  }

  // The references of the label the selection starts at, beside the source.
  function showReferences() {
    const box = $("references-box");
    const line = selectedLine();
    const name = line !== null ? doc.labelAt.get(line) : undefined;
    if (name === undefined) {
      box.hidden = true;
      return;
    }
    const lines = uses().get(name) || [];
    $("references-title").textContent = "References of " + name + ": " + lines.length;
    $("references").innerHTML = lines.map((at) => {
      const address = doc.lines[at];
      const text = lineText(at).replace(/^[A-Za-z_][A-Za-z0-9_]*:/, "").replace(/;.*$/, "").trim();
      return "<li><a href=\"#\" data-line=\"" + at + "\">" + (address >= 0 ? hex(address) : "----") + "</a> " +
        escaped(text) + "</li>";
    }).join("");
    box.hidden = false;
  }
