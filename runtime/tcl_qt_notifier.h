#pragma once
// Tcl's events (`after`, `fileevent`, sockets) served by a thread's Qt event loop.
//
// Tcl keeps its own event queue per thread and normally waits for it in Tcl_DoOneEvent. A thread of
// this program waits in Qt's event loop instead, so this notifier tells Qt what Tcl waits for: the
// next Tcl timer arms a single-shot QTimer, each file handler gets QSocketNotifiers, and when one of
// them fires the thread's Tcl events are run (Tcl_ServiceAll). Nothing polls while Tcl has nothing
// pending. A script that waits itself (`vwait`, `update`) is served by poll(2) on the same handlers.
//
// The notifier is one per process (Tcl_SetNotifier); only threads that call
// serve_tcl_events_from_qt() get their Tcl events run from Qt. Other threads keep running them
// themselves with Tcl_DoOneEvent, as before.

namespace dovrel {

// Installs the notifier; once per process, before the first Tcl call when possible (main does so).
// Later calls do nothing.
void install_tcl_qt_notifier();

// From now on the calling thread's Qt event loop runs its Tcl events. Installs the notifier when that
// has not happened yet. The thread must have a Qt event dispatcher (a QThread or the application's).
void serve_tcl_events_from_qt();

} // namespace dovrel
