// The marker window of middle-button panning.
//
// A small round popup at the mouse position: it takes the mouse capture,
// moves the pointer onto its centre, and every 10 ms lets its vAutoScroll
// scroll the view toward the pointer, showing a cursor of the direction.
// Any button or the loss of the capture ends it: the pointer goes back
// where it was and the window destroys itself.
#pragma once

class vWxViewCanvas;

// Starts panning over the canvas; false (no window) when its view cannot
// scroll in any direction.
bool vWxStartAutoScroll(vWxViewCanvas* canvas);
