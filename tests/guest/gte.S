# Drives the geometry coprocessor the way game code does: registers loaded with
# LWC2, MTC2 and CTC2, a perspective transform of three vertices and a lit,
# depth-cued colour of three normals as COP2 commands, and every register read
# back with MFC2, CFC2 and SWC2. The inputs are those of two hardware-recorded
# cases, so the test can compare the words with the console's.
    .set noreorder
    .set noat
    .text

# Inputs: data registers 0-5 (the three vectors) by LWC2, the rest by MTC2,
# then the control registers by CTC2.
.macro load_inputs
    la    $t1, inputs
    .irp r, 0,1,2,3,4,5
    lwc2  $\r, 4*\r($t1)
    .endr
    .irp r, 6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    lw    $t0, 4*\r($t1)
    nop
    mtc2  $t0, $\r
    .endr
    .irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    lw    $t0, 128+4*\r($t1)
    nop
    ctc2  $t0, $\r
    .endr
.endm

# Outputs: the screen-XY FIFO (data 12-15) by SWC2, the other data registers
# by MFC2, then the control registers by CFC2; 64 words from $t9 on.
.macro store_outputs
    .irp r, 0,1,2,3,4,5,6,7,8,9,10,11
    mfc2  $t0, $\r
    nop
    sw    $t0, 4*\r($t9)
    .endr
    .irp r, 12,13,14,15
    swc2  $\r, 4*\r($t9)
    .endr
    .irp r, 16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    mfc2  $t0, $\r
    nop
    sw    $t0, 4*\r($t9)
    .endr
    .irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    cfc2  $t0, $\r
    nop
    sw    $t0, 128+4*\r($t9)
    .endr
    addiu $t9, $t9, 256
.endm

    .globl guest_main
guest_main:
    move  $t9, $a0
    load_inputs
    nop
    cop2  0x0094030          # RTPT, sf
    store_outputs
    load_inputs
    nop
    cop2  0x0094016          # NCDT, sf
    store_outputs
    jr    $ra
    li    $v0, 128

    .data
    .align 2
inputs:
    .word 0x80008000, 0xeffd3ba9, 0xc463cd39, 0x5ab9729b, 0x55555555, 0x00003879, 0x812d0000, 0x054eb517
    .word 0xe2a6732e, 0x505c0000, 0xc7295402, 0x80008000, 0x55555555, 0x00000000, 0x80008000, 0x00001000
    .word 0x55555555, 0x92e00000, 0x15be0000, 0x00000000, 0x00005e08, 0x76ae0000, 0xffffffff, 0x80008000
    .word 0x00000000, 0x00000000, 0x84840000, 0x55555555, 0xdac50000, 0x45479617, 0x00000000, 0x297a67a6
    .word 0x0000d1a1, 0x93910000, 0x80008000, 0x94ee2872, 0x80008000, 0x80008000, 0x422fb2b0, 0x0000e18b
    .word 0xd47e0000, 0x00002069, 0xffffffff, 0x04490000, 0x4ab41cd1, 0x00000e17, 0x06d7eac6, 0x4f849629
    .word 0x36ef0000, 0x00000000, 0x9982d69e, 0x00001000, 0xd15ea5ed, 0x00008d24, 0xbe760000, 0x0000a3c2
    .word 0x00001000, 0x80000000, 0x42716d50, 0x5952d450, 0x5a410584, 0x3455f0e7, 0x03cf0000, 0x04bcf034
