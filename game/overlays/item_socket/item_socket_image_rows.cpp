// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/item_socket/item_socket.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak4a, QEL_ITEM_SOCKET_ROWS(tovak4a));
IMAGE_ROWS(tovak5a, QEL_ITEM_SOCKET_ROWS(tovak5a));
