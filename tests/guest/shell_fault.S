# Calls an address where no code can be: the fatal report ends the run.
    .set noreorder
    .text
    .globl guest_main
guest_main:
    lui   $t0, 0x1f00
    jalr  $t0
    nop
    jr    $ra
    nop
