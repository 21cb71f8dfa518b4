// The page's script, part 6 of 6: files dropped and chosen, the options
// that list a file anew, clearing, the keys, and the hooks the benchmark
// times the page by; it closes the function page.js opens.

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
    const chooser = event.currentTarget;
    const chosen = chooser.files;
    if (chosen.length === 1) {
      // The keys act on the work at once: the focus leaves the chooser, where they would be typing.
      listFile(chosen[0]).then(() => $("listing").focus());
    }
    chooser.value = "";
  });

  // With a file in the field, an option changed lists it anew, in place of
  // what it showed; a new drop still goes after what the field holds.
  function relist() {
    if (!shown || $("to-file").checked || field.children.length < shown.first) {
      return;
    }
    while (field.children.length > shown.first) {
      field.lastChild.remove();
    }
    linker.disconnect();
    doc = null;
    list(shown.bytes, shown.name);
  }
  // Remarks are the listing's default, not the source's: turning the source
  // on or off takes them off or on again, until they are chosen by hand.
  let remarksChosen = false;
  $("remarks").addEventListener("change", () => { remarksChosen = true; });
  $("source").addEventListener("change", () => {
    if (!remarksChosen) {
      $("remarks").checked = !$("source").checked;
    }
  });
  for (const id of ["remarks", "source", "origin", "format", "cpu", "system", "syntax"]) {
    $(id).addEventListener("change", relist);
  }

  function clear() {
    shown = null;
    field.replaceChildren();
    say("");
    $("reached").value = "";
    $("report").textContent = "";
    $("picture-box").hidden = true;
    linker.disconnect();
    doc = null;
    roles = null;
    selection = null;
    undone.length = 0;
    redone.length = 0;
    showActions();
  }
  $("clear").addEventListener("click", clear);

  // Keys: Escape clears; in the source or the picture, a letter does what
  // its button does.
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      clear();
      return;
    }
    const typing = event.target.closest && event.target.closest("input, select, textarea");
    if (event.ctrlKey && !event.altKey) {
      const keys = { z: event.shiftKey ? redo : undo, y: redo, s: saveInfo, o: () => $("info").click() };
      const run = keys[event.key.toLowerCase()];
      if (run && !(typing && event.key.toLowerCase() !== "s")) {
        event.preventDefault();
        run();
      }
      return;
    }
    if (event.altKey && event.key === "ArrowLeft") {
      event.preventDefault();
      goBack();
      return;
    }
    if (typing || event.altKey || event.metaKey || !doc) {
      return;
    }
    const letters = { c: "mark code", d: "mark data", t: "mark text", f: "mark fill", n: "name", k: "comment",
                      o: "format operand" };
    const action = letters[event.key.toLowerCase()];
    if (event.key.toLowerCase() === "g") {
      event.preventDefault();
      $("goto").focus();
      $("goto").select();
    } else if (action) {
      event.preventDefault();
      act(action);
    } else if (event.key === "Backspace") {
      event.preventDefault();
      goBack();
    }
  });
  $("controls").addEventListener("submit", (event) => event.preventDefault());

  // For timing: lists bytes made in the page, as a drop would, and marks a
  // range of them.
  window.tarnwickListBytes = async (bytes, name) => {
    await ready;
    await infoLoading;
    list(bytes, name);
  };
  window.tarnwickMark = (first, last, action) => {
    anchor = first;
    select(first, last, true);
    act(action);
  };
})();
