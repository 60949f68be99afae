// Shared set-up of the fuzz targets: each works in a scratch folder of its
// own (the runtime writes qel.log, saves/ and the files it is handed there)
// on a machine made once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Enters the scratch folder and builds the machine, once per process.
void fuzz_setup();
// Writes the bytes to a file of the scratch folder.
void fuzz_write_file(const char* name, const uint8_t* data, size_t size);
