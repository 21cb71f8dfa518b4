#!/usr/bin/python3
"""Drops a file on an X window the way a file manager does, through the XDND
protocol: enter, position, drop, and the file's URI handed over as
text/uri-list when the target asks for the selection.

Usage: xdnd_drop.py WINDOW_ID X Y PATH   (X and Y: root coordinates of the drop)
Exits 0 when the target accepted the drop and said it has finished.
"""
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display
from Xlib.protocol import event

TIMEOUT_SECONDS = 15


def main():
    target_id, x, y, path = int(sys.argv[1], 0), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    uri = "file://" + urllib.parse.quote(path) + "\r\n"
    d = display.Display()
    root = d.screen().root
    atom = lambda name: d.intern_atom(name)
    xdnd = {n: atom(n) for n in ("XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop",
                                 "XdndFinished", "XdndLeave", "XdndSelection", "XdndActionCopy",
                                 "XdndTypeList")}
    uri_list = atom("text/uri-list")
    target = d.create_resource_object("window", target_id)

    # The window that receives the drop is the one holding XdndAware: the
    # target or one of its ancestors or children.
    def aware(window):
        prop = window.get_full_property(xdnd["XdndAware"], X.AnyPropertyType)
        return prop is not None
    candidates = [target] + list(target.query_tree().children)
    parent = target.query_tree().parent
    while parent and parent.id != root.id:
        candidates.append(parent)
        parent = parent.query_tree().parent
    receiver = next((w for w in candidates if aware(w)), None)
    if receiver is None:
        print("no XdndAware window at", hex(target_id))
        return 1

    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
    source.set_selection_owner(xdnd["XdndSelection"], X.CurrentTime)
    d.flush()

    def send(kind, data):
        message = event.ClientMessage(window=receiver, client_type=xdnd[kind],
                                      data=(32, data + [0] * (5 - len(data))))
        receiver.send_event(message, event_mask=0)
        d.flush()

    send("XdndEnter", [source.id, 5 << 24, uri_list, 0, 0])
    send("XdndPosition", [source.id, 0, (x << 16) | y, X.CurrentTime, xdnd["XdndActionCopy"]])

    accepted = False
    dropped = False
    deadline = time.time() + TIMEOUT_SECONDS
    while time.time() < deadline:
        while d.pending_events():
            e = d.next_event()
            if e.type == X.ClientMessage and e.client_type == xdnd["XdndStatus"]:
                accepted = bool(e.data[1][1] & 1)
                if not dropped:
                    if not accepted:
                        print("the window refused the drag")
                        send("XdndLeave", [source.id])
                        return 1
                    send("XdndDrop", [source.id, 0, X.CurrentTime])
                    dropped = True
            elif e.type == X.SelectionRequest:
                requestor = e.requestor
                prop = e.property if e.property != X.NONE else e.target
                if e.target == uri_list:
                    requestor.change_property(prop, uri_list, 8, uri.encode())
                else:
                    prop = X.NONE
                notify = event.SelectionNotify(time=e.time, requestor=requestor, selection=e.selection,
                                               target=e.target, property=prop)
                requestor.send_event(notify)
                d.flush()
            elif e.type == X.ClientMessage and e.client_type == xdnd["XdndFinished"]:
                print("dropped", path)
                return 0
        time.sleep(0.02)
    print("no answer from the window (accepted: %s, dropped: %s)" % (accepted, dropped))
    return 1


if __name__ == "__main__":
    sys.exit(main())
