# Interrupt-enable system calls, BREAK, COP0 and RFE, and the coprocessor-2
# transfers, as guest code sees them.
    .set noreorder
    .set noat

    .macro emit reg
    sw    \reg, 0($a3)
    addiu $a3, $a3, 4
    .endm

    .text
    .globl guest_main
guest_main:
    move  $v1, $a0
    move  $a3, $a0

    li    $t0, 0x10900401
    mtc0  $t0, $12
    li    $a0, 1
    syscall
    emit  $v0                 # 1: both enable bits were set
    mfc0  $t1, $12
    nop
    emit  $t1                 # bits 0 and 10 cleared
    li    $a0, 1
    syscall
    emit  $v0                 # 0: already disabled
    li    $a0, 2
    syscall
    mfc0  $t1, $12
    nop
    emit  $t1                 # enabled again

    li    $t0, -1
    mtc0  $t0, $13
    mfc0  $t1, $13
    nop
    emit  $t1                 # Cause keeps only the software bits

    li    $t0, 0x10900014
    mtc0  $t0, $12
    rfe
    mfc0  $t1, $12
    nop
    emit  $t1                 # interrupt-enable stack popped

    mfc0  $t1, $15
    nop
    emit  $t1                 # PRId

    break 0
    li    $t1, 0x77
    emit  $t1                 # execution goes on after BREAK

    li    $t0, 0x12345678
    mtc2  $t0, $0
    nop
    mfc2  $t1, $0
    nop
    emit  $t1
    li    $t0, 0x00c0ffee
    ctc2  $t0, $5
    nop
    cfc2  $t1, $5
    nop
    emit  $t1
    li    $t0, 0x0badf00d
    sw    $t0, 0($a3)
    lwc2  $0, 0($a3)
    nop
    swc2  $0, 4($a3)
    lw    $t1, 4($a3)
    nop
    emit  $t1

    # ADD, SUB and ADDI wrap instead of raising an overflow exception
    li    $t0, 0x7fffffff
    li    $t1, 1
    add   $t2, $t0, $t1
    emit  $t2
    li    $t0, 0x80000000
    sub   $t2, $t0, $t1
    emit  $t2
    li    $t0, 0x7fffffff
    addi  $t2, $t0, 0x10
    emit  $t2

    # division by zero and the one overflowing quotient give the console's results
    li    $t0, -7
    div   $zero, $t0, $zero
    mflo  $t1
    mfhi  $t2
    emit  $t1
    emit  $t2
    li    $t0, 7
    div   $zero, $t0, $zero
    mflo  $t1
    emit  $t1
    li    $t0, 5
    divu  $zero, $t0, $zero
    mflo  $t1
    mfhi  $t2
    emit  $t1
    emit  $t2
    li    $t0, 0x80000000
    li    $t3, -1
    div   $zero, $t0, $t3
    mflo  $t1
    mfhi  $t2
    emit  $t1
    emit  $t2

    subu  $v0, $a3, $v1
    jr    $ra
    srl   $v0, $v0, 2
