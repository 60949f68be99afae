# Entry of every guest test program: calls guest_main with the result buffer
# and returns to the caller through ra, like any guest function.
    .set noreorder
    .section .text.start, "ax"
# The entry lies past the load address, where the game's own first function
# has its native body: a program run with the native bodies must not start in it.
    nop
    nop
    .globl _start
_start:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   guest_main
    lui   $a0, 0x8018
    lui   $t0, 0x8018
    sw    $v0, -4($t0)
    lw    $ra, 20($sp)
    jr    $ra
    addiu $sp, $sp, 24

# The compiler may emit calls to these for structure copies.
    .text
    .globl memcpy
memcpy:
    beqz  $a2, 2f
    move  $v0, $a0
1:  lbu   $t0, 0($a1)
    addiu $a1, $a1, 1
    sb    $t0, 0($a0)
    addiu $a2, $a2, -1
    bnez  $a2, 1b
    addiu $a0, $a0, 1
2:  jr    $ra
    nop

    .globl memset
memset:
    beqz  $a2, 2f
    move  $v0, $a0
1:  sb    $a1, 0($a0)
    addiu $a2, $a2, -1
    bnez  $a2, 1b
    addiu $a0, $a0, 1
2:  jr    $ra
    nop
