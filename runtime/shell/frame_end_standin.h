// The end of each guest frame until the GPU's video timing exists: a
// vertical-blank event every 1/59.94 s of hardware time raises the interrupt
// and ends the frame (frame count, frame limit, pacing, quit request).
#pragma once

void frame_end_standin_start();
void frame_end_standin_frame();
