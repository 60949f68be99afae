/* Reference build of a guest test program: the same objects, run as a static
   Linux binary under qemu-mipsel, print their results for comparison. A
   number on the command line goes to the first result word before the
   program runs (the rounds of a speed workload). */
#include <stdio.h>
#include <stdlib.h>

int guest_main(unsigned* out);
static unsigned results[1 << 16];

int main(int argc, char** argv) {
    if (argc > 1) results[0] = (unsigned)strtoul(argv[1], 0, 10);
    int n = guest_main(results);
    printf("%d\n", n);
    for (int i = 0; i < n; ++i) printf("%08x\n", results[i]);
    return 0;
}
