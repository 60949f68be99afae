#include "runtime/devices/device_links.h"

#include "runtime/devices/io_devices.h"

// Connected by the machine layer at every reset (runtime/machine/machine.cpp).
device_links_record device_links;
gpu_port_table gpu_ports;
