/* Reference build of a guest test program: the same objects, run as a static
   Linux binary under qemu-mipsel, print their results for comparison. */
#include <stdio.h>

int guest_main(unsigned* out);
static unsigned results[1 << 16];

int main(void) {
    int n = guest_main(results);
    printf("%d\n", n);
    for (int i = 0; i < n; ++i) printf("%08x\n", results[i]);
    return 0;
}
