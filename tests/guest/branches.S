# Every branch and jump with its delay slot: taken and not taken, the link
# registers (reported relative to a label, since the reference runs elsewhere),
# conditions read before the delay slot changes their operands, and loops.
    .set noreorder
    .set noat

    .macro emit reg
    sw    \reg, 0($s0)
    addiu $s0, $s0, 4
    .endm

    # t2 = 5 when the branch is taken (only the delay slot ran), 105 when not
    .macro branch2 op, a, b
    li    $t0, \a
    li    $t1, \b
    li    $t2, 0
    \op   $t0, $t1, 1f
    addiu $t2, $t2, 5
    addiu $t2, $t2, 100
1:  emit  $t2
    .endm

    .macro branch1 op, a
    li    $t0, \a
    li    $t2, 0
    \op   $t0, 1f
    addiu $t2, $t2, 5
    addiu $t2, $t2, 100
1:  emit  $t2
    .endm

    # branch-and-link as a call: the link is written whether taken or not
    .macro branch_link op, a
    li    $t0, \a
    li    $t2, 0
    move  $s1, $ra
    \op   $t0, link_target
    addiu $t2, $t2, 5
    addiu $t2, $t2, 100
    la    $t3, 0b
    subu  $t3, $ra, $t3
    move  $ra, $s1
    emit  $t2
    emit  $t3
    .endm

    .text
    .globl guest_main
guest_main:
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    sw    $s0, 24($sp)
    sw    $s1, 20($sp)
    sw    $a0, 16($sp)
    move  $s0, $a0

    branch2 beq, 1, 1
    branch2 beq, 1, 2
    branch2 bne, 1, 2
    branch2 bne, 3, 3
    branch1 blez, 0
    branch1 blez, -1
    branch1 blez, 1
    branch1 bgtz, 1
    branch1 bgtz, 0
    branch1 bgtz, -5
    branch1 bltz, -1
    branch1 bltz, 0
    branch1 bgez, 0
    branch1 bgez, -1
0:  branch_link bltzal, -1
0:  branch_link bltzal, 1
0:  branch_link bgezal, 0
0:  branch_link bgezal, -7

    # the condition uses the operand as it was before the delay slot
    li    $t0, 4
    li    $t1, 4
    li    $t2, 0
    beq   $t0, $t1, 1f
    addiu $t0, $t0, 1
    li    $t2, 99
1:  emit  $t0
    emit  $t2

    # a backward loop with work in its delay slot: sum 1..10
    li    $t0, 10
    li    $t1, 0
3:  addu  $t1, $t1, $t0
    bnez  $t0, 3b
    addiu $t0, $t0, -1
    emit  $t1
    emit  $t0

    # j skips, its delay slot runs
    li    $t2, 0
    j     1f
    addiu $t2, $t2, 7
    addiu $t2, $t2, 100
1:  emit  $t2

    # jal: the delay slot runs before the callee, ra is the return point
    li    $a0, 20
    jal   add_args
    li    $a1, 9
4:  emit  $v0
    la    $t3, 4b
    subu  $t3, $ra, $t3
    emit  $t3

    # jalr through t9 with ra as link
    la    $t9, add_args
    li    $a0, 30
    jalr  $t9
    li    $a1, 12
5:  emit  $v0
    la    $t3, 5b
    subu  $t3, $ra, $t3
    emit  $t3

    # jalr with another link register: the callee returns through ra
    la    $t9, add_args
    la    $ra, 6f
    li    $a0, 1
    li    $a1, 2
    jalr  $t4, $t9
    nop
6:  emit  $v0
    la    $t3, 6b
    subu  $t3, $t4, $t3
    emit  $t3

    # jr through another register stays in the same function
    la    $t9, 7f
    li    $t2, 0
    jr    $t9
    addiu $t2, $t2, 3
    addiu $t2, $t2, 100
7:  emit  $t2

    # jr reads its register before the delay slot changes it
    la    $t9, 8f
    jr    $t9
    li    $t9, 0
8:  emit  $t9

    # recursion: 2^6 through nested calls
    li    $a0, 6
    jal   power_of_two
    nop
    emit  $v0

    lw    $t0, 16($sp)
    subu  $v0, $s0, $t0
    srl   $v0, $v0, 2
    lw    $s0, 24($sp)
    lw    $s1, 20($sp)
    lw    $ra, 28($sp)
    jr    $ra
    addiu $sp, $sp, 32

link_target:
    jr    $ra
    addiu $t2, $t2, 1000

add_args:
    jr    $ra
    addu  $v0, $a0, $a1

power_of_two:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    beqz  $a0, 1f
    li    $v0, 1
    jal   power_of_two
    addiu $a0, $a0, -1
    sll   $v0, $v0, 1
1:  lw    $ra, 4($sp)
    jr    $ra
    addiu $sp, $sp, 8

