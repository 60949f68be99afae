// Program entry of qel_usa.
#include "runtime/shell/app.h"

int main(int argc, char** argv) { return app_start(argc, argv); }
