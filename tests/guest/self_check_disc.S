# A disc for the self-check of the whole program: it stands in for the game
# (run with the game's native bodies kept) and puts routines written from the
# descriptions of two of the game's functions at their addresses, calls each
# four times from guest code, then idles until the run ends.
#   str_length (800adff0): bytes before the first zero byte; 0 for a null pointer
#   angle_difference (800a2030): (a & 0xfff) - (b & 0xfff), 4096 taken off
#   above 2048 and put on below -2048
#   results: the eight values, then the passes of the idle loop go on
    .set noreorder
    .set noat
    .text
    .globl guest_main
guest_main:
    la    $t0, routines
    la    $t1, routines_end
1:  lw    $t2, 0($t0)
    lw    $t3, 4($t0)
    lw    $t4, 8($t0)
2:  lw    $t5, 0($t3)
    addiu $t3, $t3, 4
    sw    $t5, 0($t2)
    bne   $t3, $t4, 2b
    addiu $t2, $t2, 4
    addiu $t0, $t0, 12
    bne   $t0, $t1, 1b
    nop
    move  $s0, $a0
    la    $s1, texts
    li    $s2, 4
3:  jal   0x800adff0           # str_length
    move  $a0, $s1
    sw    $v0, 0($s0)
    addiu $s1, $s1, 8
    addiu $s2, $s2, -1
    bnez  $s2, 3b
    addiu $s0, $s0, 4
    la    $s1, angles
    li    $s2, 4
4:  lw    $a0, 0($s1)
    jal   0x800a2030           # angle_difference
    lw    $a1, 4($s1)
    sw    $v0, 0($s0)
    addiu $s1, $s1, 8
    addiu $s2, $s2, -1
    bnez  $s2, 4b
    addiu $s0, $s0, 4
5:  lw    $t0, 0($s0)          # idle: frames end around this loop
    addiu $t0, $t0, 1
    b     5b
    sw    $t0, 0($s0)

r_str_length:
    beqz  $a0, 2f
    move  $v0, $zero
1:  lbu   $t0, 0($a0)
    nop
    beqz  $t0, 2f
    addiu $a0, $a0, 1
    b     1b
    addiu $v0, $v0, 1
2:  jr    $ra
    nop
r_str_length_end:

r_angle_difference:
    andi  $a0, $a0, 0xfff
    andi  $a1, $a1, 0xfff
    subu  $v0, $a0, $a1
    slti  $t0, $v0, 2049
    bnez  $t0, 1f
    nop
    addiu $v0, $v0, -4096
1:  slti  $t0, $v0, -2048
    beqz  $t0, 2f
    nop
    addiu $v0, $v0, 4096
2:  jr    $ra
    nop
r_angle_difference_end:

    .data
    .align 2
routines:
    .word 0x800adff0, r_str_length, r_str_length_end
    .word 0x800a2030, r_angle_difference, r_angle_difference_end
routines_end:
    .align 3
texts:
    .asciz "qel"
    .align 3
    .asciz ""
    .align 3
    .asciz "iron"
    .align 3
    .asciz "dusk!!"
    .align 3
angles:
    .word 0x100, 0xf00
    .word 0x1f00, 0x100
    .word 0x800, 0x0
    .word 0x7ff, 0xfff
