# A program that is not the game, with two routines at addresses where the
# game has functions (0x80012fb8 and 0x80013220). It copies them there, calls
# each and stores what they return; both go through the geometry coprocessor.
    .set noreorder
    .set noat
    .text
    .globl guest_main
guest_main:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    move  $s0, $a0
    li    $a0, 0x80012fb8
    la    $a1, routine_a
    jal   memcpy
    li    $a2, routine_a_end - routine_a
    li    $a0, 0x80013220
    la    $a1, routine_b
    jal   memcpy
    li    $a2, routine_b_end - routine_b
    li    $a0, 0x12345678
    jal   0x80012fb8
    nop
    sw    $v0, 0($s0)
    li    $a0, 0x0badcafe
    jal   0x80013220
    nop
    sw    $v0, 4($s0)
    li    $v0, 2
    lw    $s0, 16($sp)
    lw    $ra, 20($sp)
    jr    $ra
    addiu $sp, $sp, 24

# a0 through a data register of the coprocessor, plus one.
routine_a:
    mtc2  $a0, $0
    nop
    mfc2  $v0, $0
    nop
    jr    $ra
    addiu $v0, $v0, 1
routine_a_end:

# a0 through a control register of the coprocessor, its low bits flipped.
routine_b:
    ctc2  $a0, $5
    nop
    cfc2  $v0, $5
    nop
    jr    $ra
    xori  $v0, $v0, 0x5a5a
routine_b_end:
