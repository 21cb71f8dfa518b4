// The page's script, part 2 of 6: the source as a view of the work: its
// blocks of lines, laid out as they come into view, the labels in operands
// as links, lines and bytes selected by the mouse and the keys, go to and
// back. The parts are joined in order into the one function page.js opens
// (web/CMakeLists.txt); each names what the others define.

  // The work's source in place of the one shown before: its blocks at the
  // end of the field, the lines indexed by address and the labels by line.
  function show(text) {
    while (field.children.length > doc.first) {
      field.lastChild.remove();
    }
    const made = blocksOf(text, true);
    doc.texts = made.texts;
    field.append(made.blocks);
    const start = core._tw_line_addresses() >> 2;
    doc.lines = core.HEAP32.slice(start, start + core._tw_line_count());
    doc.byAddress = [];
    doc.lines.forEach((address, line) => {
      if (address >= 0) {
        doc.byAddress.push([address, line]);
      }
    });
    doc.labels = new Map();
    doc.labelAt = new Map();
    doc.uses = null;
    let line = 0;
    for (const blockText of doc.texts) {
      let counted = 0;
      let lines = 0;
      for (const found of blockText.matchAll(/^([A-Za-z_][A-Za-z0-9_]*):/gm)) {
        lines += countLines(blockText.slice(counted, found.index), found.index - counted);
        counted = found.index;
        doc.labels.set(found[1], line + lines);
        doc.labelAt.set(line + lines, found[1]);
      }
      line += blockLines;
    }
    watchBlocks();
    $("symbols-box").hidden = false;
    if ($("symbols-box").open) {
      listSymbols();
    }
  }

  function countLines(text, end) {
    let lines = 0;
    for (let at = text.indexOf("\n"); at >= 0 && at < end; at = text.indexOf("\n", at + 1)) {
      lines += 1;
    }
    return lines;
  }

  function takeRoles() {
    const rolesStart = core._tw_roles();
    roles = core.HEAPU8.slice(rolesStart, rolesStart + 65536);
  }

  // Text in blocks of lines, each laid out only when it comes into view;
  // source is left-aligned, the listing right-aligned as the window's.
  function blocksOf(text, source) {
    const blocks = document.createDocumentFragment();
    const texts = [];
    let at = 0;
    while (at < text.length) {
      let end = at;
      for (let line = 0; line < blockLines && end < text.length; line += 1) {
        const next = text.indexOf("\n", end);
        end = next < 0 ? text.length : next + 1;
      }
      const block = document.createElement("div");
      block.className = source ? "block source" : "block";
      const piece = text.slice(at, end);
      block.textContent = piece;
      texts.push(piece);
      blocks.append(block);
      at = end;
    }
    return source ? {blocks: blocks, texts: texts} : blocks;
  }

  // Labels in operands become links to their lines, block by block as the
  // blocks come into view (a 64 KiB image has thousands).
  const linker = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (entry.isIntersecting) {
        linkBlock(entry.target);
        linker.unobserve(entry.target);
      }
    }
  }, { root: field, rootMargin: "200px" });

  function watchBlocks() {
    linker.disconnect();
    for (let index = doc.first; index < field.children.length; index += 1) {
      linker.observe(field.children[index]);
    }
  }

  function escaped(text) {
    return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  }

  // The pieces of a line after the label it defines (given as definition):
  // visit(text, label), label true where the piece is a label its operand
  // names; strings, the comment and numbers are no labels.
  const pieces = /("[^"]*"?|'[^']*'?)|(;.*)|([A-Za-z_][A-Za-z0-9_]*)|([^"';A-Za-z_]+)/g;
  function eachPiece(line, definition, visit) {
    pieces.lastIndex = definition ? definition[0].length : 0;
    let previous = "";
    for (let found = pieces.exec(line); found; found = pieces.exec(line)) {
      const [text, , , name] = found;
      // A name right after a digit or $ is part of a number (0F0H) or an expression word.
      visit(text, Boolean(name && doc.labels.has(name) && !/[0-9$]$/.test(previous)));
      previous = text;
    }
  }

  // A line with each label its operand names as a link; the label a line
  // defines, strings and the comment stay text.
  function linkedLine(line) {
    const definition = /^[A-Za-z_][A-Za-z0-9_]*:/.exec(line);
    const html = [];
    if (definition) {
      html.push(definition[0]);
    }
    eachPiece(line, definition, (text, label) => {
      html.push(label ? "<a class=\"ref\" href=\"#\" data-label=\"" + text + "\">" + text + "</a>" : escaped(text));
    });
    return html.join("");
  }

  function linkBlock(block) {
    if (!doc || block.dataset.linked) {
      return;
    }
    const index = Array.prototype.indexOf.call(field.children, block) - doc.first;
    const text = doc.texts[index];
    if (text === undefined) {
      return;
    }
    block.innerHTML = text.split("\n").map(linkedLine).join("\n");
    block.dataset.linked = "1";
  }

  // The text node and offset where a block's character at offset lies.
  function pointIn(block, offset) {
    const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
    let node = walker.nextNode();
    while (node) {
      if (offset <= node.data.length) {
        return [node, offset];
      }
      offset -= node.data.length;
      const next = walker.nextNode();
      if (!next) {
        return [node, node.data.length];
      }
      node = next;
    }
    return [block, 0];
  }

  // Where the work's line starts in its block, and where it ends.
  function lineSpan(line) {
    const text = doc.texts[Math.floor(line / blockLines)];
    let start = 0;
    for (let k = 0; k < line % blockLines; k += 1) {
      start = text.indexOf("\n", start) + 1;
    }
    const end = text.indexOf("\n", start);
    return [start, end < 0 ? text.length : end];
  }

  // Selects lines from to to of the work in the field, and brings the first
  // into view unless told not to.
  function selectLines(from, to, scroll = true) {
    const first = field.children[doc.first + Math.floor(from / blockLines)];
    const last = field.children[doc.first + Math.floor(to / blockLines)];
    if (!first || !last) {
      return;
    }
    linkBlock(first);
    linkBlock(last);
    const range = document.createRange();
    range.setStart(...pointIn(first, lineSpan(from)[0]));
    range.setEnd(...pointIn(last, lineSpan(to)[1]));
    const chosen = window.getSelection();
    chosen.removeAllRanges();
    chosen.addRange(range);
    if (scroll) {
      const top = range.getBoundingClientRect().top - field.getBoundingClientRect().top;
      field.scrollTop += top - field.clientHeight / 3;
      field.focus({ preventScroll: true });
    }
    document.body.dataset.selected = range.toString();
  }

  // The last line with bytes at or before an address, by its index in byAddress.
  function lineAt(address) {
    const lines = doc.byAddress;
    let low = 0;
    let high = lines.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (lines[middle][0] <= address) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    return low;
  }

  // The last address a line with bytes writes: up to the next line's
  // address, within the loaded bytes.
  function lastOf(entry) {
    const [address] = doc.byAddress[entry];
    const next = entry + 1 < doc.byAddress.length ? doc.byAddress[entry + 1][0] : 65536;
    let last = address;
    while (last + 1 < next && last + 1 < 65536 && roles[last + 1] !== 0) {
      last += 1;
    }
    return next > address ? last : address;
  }

  // The selection's bytes, and what the toolbar and the picture say of them.
  function select(first, last, fromSource, scroll = true) {
    selection = first === null ? null : {first: Math.min(first, last), last: Math.max(first, last)};
    const text = $("selection-text");
    if (!selection) {
      text.textContent = "Select bytes in the source or the picture";
    } else {
      const count = selection.last - selection.first + 1;
      text.textContent = hex(selection.first) + (count > 1 ? "-" + hex(selection.last) : "") + ": " + count +
        (count === 1 ? " byte" : " bytes");
    }
    document.body.dataset.selection = selection ? hex(selection.first) + "-" + hex(selection.last) : "";
    drawPicture();
    showReferences();
    if (selection && !fromSource && doc.byAddress.length > 0) {
      selectLines(doc.byAddress[lineAt(selection.first)][1], doc.byAddress[lineAt(selection.last)][1], scroll);
    }
  }

  // The line of the work a point of the field's text lies on, or -1.
  function lineOfPoint(node, offset) {
    const block = (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement).closest(".block");
    const index = block ? Array.prototype.indexOf.call(field.children, block) - doc.first : -1;
    if (index < 0 || index >= doc.texts.length) {
      return -1;
    }
    const before = document.createRange();
    before.setStart(block, 0);
    before.setEnd(node, offset);
    return index * blockLines + countLines(doc.texts[index], before.toString().length);
  }

  // Where in its line a point of the field lies: the column, or -1.
  function columnOfPoint(node, offset, line) {
    const block = (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement).closest(".block");
    if (!block) {
      return -1;
    }
    const before = document.createRange();
    before.setStart(block, 0);
    before.setEnd(node, offset);
    return before.toString().length - lineSpan(line)[0];
  }

  // On a row of data (DB), the byte a column of the line stands on: an item
  // of the row (each character of a string its own byte) or a pair of hex
  // digits in the comment; null elsewhere on the line.
  function byteAtColumn(line, column) {
    const address = doc.lines[line];
    const text = lineText(line);
    const db = /^(?:[A-Za-z_][A-Za-z0-9_]*:)?\s+DB\s+/.exec(text);
    if (address < 0 || !db || column < 0) {
      return null;
    }
    let at = db[0].length;
    let byte = 0;
    while (at < text.length && text[at] !== ";") {
      const item = /^("[^"]*"|'[^']*')?[^,;"']*/.exec(text.slice(at))[0];
      const quoted = /^("[^"]*"|'[^']*')/.exec(item);
      const bytes = quoted ? Math.max(1, quoted[0].length - 2) : 1;
      if (column < at + item.length) {
        return address + byte + (quoted ? Math.min(bytes - 1, Math.max(0, column - at - 1)) : 0);
      }
      byte += bytes;
      at += item.length;
      while (at < text.length && (text[at] === "," || text[at] === " ")) {
        at += 1;
      }
    }
    // The comment: "; ADDR XX XX ...".
    const dump = /;\s*[0-9A-F]{4}((?: [0-9A-F]{2})+)/.exec(text);
    if (dump) {
      const start = dump.index + dump[0].length - dump[1].length;
      if (column >= start && column < start + dump[1].length) {
        return address + Math.floor((column - start) / 3);
      }
    }
    return null;
  }

  // Lines selected in the field select their bytes, in the picture too; a
  // click (at, where the browser keeps no selection after it) its line's.
  // On a row of data a click or a drag selects bytes, not the whole row.
  function selectFromSource(at = null) {
    const chosen = window.getSelection();
    let range = chosen.rangeCount > 0 ? chosen.getRangeAt(0) : null;
    if ((!range || range.collapsed) && at) {
      range = document.caretRangeFromPoint(at.x, at.y);
    }
    if (!doc || !range) {
      return;
    }
    const from = lineOfPoint(range.startContainer, range.startOffset);
    const to = lineOfPoint(range.endContainer, range.endOffset);
    if (from < 0 || to < 0) {
      return;
    }
    let first = null;
    let last = null;
    for (let line = from; line <= to; line += 1) {
      if (doc.lines[line] >= 0) {
        const entry = lineAt(doc.lines[line]);
        first = first === null ? doc.lines[line] : first;
        last = lastOf(entry);
      }
    }
    const firstByte = byteAtColumn(from, columnOfPoint(range.startContainer, range.startOffset, from));
    const lastByte = range.collapsed ? firstByte
                                     : byteAtColumn(to, columnOfPoint(range.endContainer, range.endOffset, to));
    first = firstByte !== null ? firstByte : first;
    last = lastByte !== null && (range.collapsed || range.endOffset > 0) ? lastByte : last;
    anchor = first;
    select(first, last === null ? first : last, true);
  }

  field.addEventListener("mouseup", () => setTimeout(() => selectFromSource(), 0));
  field.addEventListener("keyup", (event) => {
    if (event.key.startsWith("Arrow") || event.key === "Home" || event.key === "End" || event.key.startsWith("Page")) {
      selectFromSource();
    }
  });

  // A label in an operand leads to its line; back returns to the link's.
  function follow(link) {
    const line = doc && doc.labels.get(link.dataset.label);
    if (line === undefined) {
      return;
    }
    const here = lineOfPoint(link, 0);
    back.push(here >= 0 ? here : line);
    goToLine(line);
  }

  function goToLine(line) {
    selectLines(line, line);
    selectFromSource();
  }

  // The line the selection starts on, or null.
  function selectedLine() {
    return selection && doc && doc.byAddress.length > 0 ? doc.byAddress[lineAt(selection.first)][1] : null;
  }

  // Go to: the line of an address (hexadecimal) or of a label, with the
  // line left behind for back.
  function goTo(text) {
    const wanted = text.trim();
    if (!doc || wanted === "") {
      return;
    }
    const here = selectedLine();
    const line = doc.labels.get(wanted);
    const address = /^[0-9A-Fa-f]{1,4}$/.test(wanted) ? parseInt(wanted, 16) : null;
    if (line !== undefined) {
      goToLine(line);
    } else if (address !== null && doc.byAddress.length > 0 && roles[address] !== 0) {
      select(address, address, false);
    } else {
      say("Not done: \u201c" + wanted + "\u201d is no label and no address the image holds.");
      return;
    }
    say("");
    if (here !== null) {
      back.push(here);
    }
    field.focus();
  }
  $("goto").addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      goTo(event.target.value);
    }
  });

  function goBack() {
    if (doc && back.length > 0) {
      goToLine(back.pop());
    }
  }

  field.addEventListener("click", (event) => {
    const link = event.target.closest("a.ref");
    if (link) {
      event.preventDefault();
      follow(link);
    } else {
      // A click inside the selection ends it only now.
      const at = {x: event.clientX, y: event.clientY};
      setTimeout(() => selectFromSource(at), 0);
    }
  });
