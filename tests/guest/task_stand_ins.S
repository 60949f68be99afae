# Stand-ins for the game's task_reset and task_yield machine code, which the
# native task functions run in the interpreter. Each block is copied to the
# game's address by install_task_stand_ins (below), so it uses only relative
# branches. Yield buffers come from a bump allocator whose next
# address is the word at 0x80170000; frees are counted at 0x80170004.
    .set noreorder
    .set noat
    .text

# task_reset(a0 task record or 0 for the current task, a1 non-zero: ended)
    .globl stand_in_task_reset
    .globl stand_in_task_reset_end
stand_in_task_reset:
    bnez  $a0, 1f
    nop
    lui   $t0, 0x800f
    lw    $a0, -0x32c($t0)        # current_task, 0x800efcd4
1:  lh    $t1, 44($a0)
    lw    $t2, 48($a0)
    beqz  $t1, 2f
    nop
    beqz  $t2, 2f
    nop
    lui   $t0, 0x8017
    lw    $t3, 4($t0)
    addiu $t3, $t3, 1
    sw    $t3, 4($t0)
2:  sw    $zero, 48($a0)
    sh    $zero, 44($a0)
    sh    $zero, 46($a0)
    lhu   $t1, 0($a0)
    addiu $t2, $zero, -2
    and   $t1, $t1, $t2
    ori   $t1, $t1, 4
    beqz  $a1, 3f
    nop
    ori   $t1, $t1, 2
3:  jr    $ra
    sh    $t1, 0($a0)
stand_in_task_reset_end:

# task_yield(): save the task's registers and used stack in its record, then
# return to the caller of task_create / task_resume through the frame.
    .globl stand_in_task_yield
    .globl stand_in_task_yield_end
stand_in_task_yield:
    lui   $t0, 0x800f
    lw    $t0, -0x32c($t0)        # t = current_task
    lui   $t1, 0x800d
    lw    $t1, -0x41fc($t1)       # F = task_scheduler_sp, 0x800cbe04
    sw    $ra, 4($t0)
    sw    $s0, 8($t0)
    sw    $s1, 12($t0)
    sw    $s2, 16($t0)
    sw    $s3, 20($t0)
    sw    $s4, 24($t0)
    sw    $s5, 28($t0)
    sw    $s6, 32($t0)
    sw    $s7, 36($t0)
    sw    $fp, 40($t0)
    subu  $t2, $t1, $sp           # n = F - S
    sh    $t2, 46($t0)
    lh    $t3, 44($t0)
    slt   $t4, $t3, $t2
    beqz  $t4, 1f
    lw    $t5, 48($t0)
    sh    $t2, 44($t0)            # grow: capacity = n, a new buffer
    lui   $t6, 0x8017
    lw    $t5, 0($t6)
    addu  $t7, $t5, $t2
    sw    $t7, 0($t6)
    sw    $t5, 48($t0)
1:  addiu $t6, $t1, 12            # words from F + 12 down to S + 16
    addiu $t7, $sp, 16
2:  sltu  $t8, $t6, $t7
    bnez  $t8, 3f
    nop
    lw    $t9, 0($t6)
    sw    $t9, 0($t5)
    addiu $t6, $t6, -4
    b     2b
    addiu $t5, $t5, 4
3:  lw    $s0, 28($t1)
    lw    $s1, 32($t1)
    lw    $s2, 36($t1)
    lw    $s3, 40($t1)
    lw    $s4, 44($t1)
    lw    $s5, 48($t1)
    lw    $s6, 52($t1)
    lw    $s7, 56($t1)
    lw    $fp, 60($t1)
    lw    $ra, 16($t1)
    lw    $t2, 20($t1)
    lui   $t3, 0x800d
    sw    $t2, -0x41fc($t3)
    lw    $t2, 24($t1)
    lui   $t3, 0x800f
    sw    $t2, -0x32c($t3)
    jr    $ra
    addiu $sp, $t1, 64
stand_in_task_yield_end:

# void install_task_stand_ins(void): copies both blocks into place and resets
# the buffer allocator.
    .globl install_task_stand_ins
install_task_stand_ins:
    la    $t0, stand_in_task_reset
    la    $t1, stand_in_task_reset_end
    li    $t2, 0x800359ec
1:  lw    $t3, 0($t0)
    addiu $t0, $t0, 4
    sw    $t3, 0($t2)
    bne   $t0, $t1, 1b
    addiu $t2, $t2, 4
    la    $t0, stand_in_task_yield
    la    $t1, stand_in_task_yield_end
    li    $t2, 0x80035c68
2:  lw    $t3, 0($t0)
    addiu $t0, $t0, 4
    sw    $t3, 0($t2)
    bne   $t0, $t1, 2b
    addiu $t2, $t2, 4
    li    $t0, 0x80140000
    lui   $t1, 0x8017
    sw    $t0, 0($t1)
    jr    $ra
    sw    $zero, 4($t1)
