// The splash page's script, a file of its own: the pages run no inline script.
// The native side installs window.__PAIRSWEEP__ before it runs; without it
// (the page shown in a frame) it stops here.
import { scheduleHandOver } from "./handOver";

scheduleHandOver(window.__PAIRSWEEP__!);
