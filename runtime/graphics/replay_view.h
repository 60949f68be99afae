// The camera through which a captured frame is drawn again (eye views): the
// native batches read the first sixteen values, the GPU's reprojection of
// console primitives all of them.
#pragma once

struct replay_view {
    float rotation[9];                 // row by row
    float translation[3];
    float scale_x, scale_y;            // output scale
    float centre_x, centre_y;          // output centre
    float input_centre_x, input_centre_y;
    float focal_x, focal_y;            // input focal length
};
