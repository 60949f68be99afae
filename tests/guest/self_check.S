# The self-check's test program. Its routines are the "disc's own code" of
# test-only native functions (tests/runtime/machine/self_check_test.cpp):
# guest_main copies each to the address of its function, then calls two of
# them from guest code. Each routine is written from the one-line description
# its native body has; those marked "differs" break it on purpose.
#   results: sc_mix(5, 7, out + 16), sc_nested(3, 4, out + 20), then the two
#   words those calls stored
    .set noreorder
    .set noat
    .text
    .globl guest_main
guest_main:
    la    $t0, routines
    la    $t1, routines_end
1:  lw    $t2, 0($t0)          # destination
    lw    $t3, 4($t0)          # first word
    lw    $t4, 8($t0)          # end
2:  lw    $t5, 0($t3)
    addiu $t3, $t3, 4
    sw    $t5, 0($t2)
    bne   $t3, $t4, 2b
    addiu $t2, $t2, 4
    addiu $t0, $t0, 12
    bne   $t0, $t1, 1b
    nop
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    move  $s0, $a0
    li    $a0, 5
    li    $a1, 7
    jal   0x800e7000           # sc_mix
    addiu $a2, $s0, 16
    sw    $v0, 0($s0)
    li    $a0, 3
    li    $a1, 4
    jal   0x800e7100           # sc_nested
    addiu $a2, $s0, 20
    sw    $v0, 4($s0)
    lw    $t0, 16($s0)
    lw    $t1, 20($s0)
    sw    $t0, 8($s0)
    sw    $t1, 12($s0)
    li    $v0, 4
    lw    $s0, 16($sp)
    lw    $ra, 20($sp)
    jr    $ra
    addiu $sp, $sp, 24

# sc_mix(a, b, out): stores a + 2b at the word `out`, returns a - b. Keeps
# two saved registers in a frame of its own and its first argument in the
# caller's home word, and uses v1 on the way (no part of a one-word result).
r_mix:
    addiu $sp, $sp, -16
    sw    $a0, 16($sp)
    sw    $s0, 8($sp)
    sw    $s1, 12($sp)
    sll   $s0, $a1, 1
    addu  $s1, $a0, $s0
    sw    $s1, 0($a2)
    subu  $v1, $a0, $a1
    move  $v0, $v1
    lw    $s0, 8($sp)
    lw    $s1, 12($sp)
    jr    $ra
    addiu $sp, $sp, 16
r_mix_end:

# sc_nested(a, b, out): sc_mix(a, b, out) plus the word sc_mix stored.
r_nested:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    jal   0x800e7000
    move  $s0, $a2
    lw    $t0, 0($s0)
    lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    addu  $v0, $v0, $t0
    jr    $ra
    addiu $sp, $sp, 24
r_nested_end:

# sc_byte_store(out, value): stores value's low byte at out + 2. Differs:
# stores value + 1 (and leaves it in v0, which a void function may).
r_byte_store:
    addiu $v0, $a1, 1
    jr    $ra
    sb    $v0, 2($a0)
r_byte_store_end:

# sc_shift(a): returns a << 4. Differs: works in s1 and leaves it changed.
r_shift:
    sll   $s1, $a0, 4
    jr    $ra
    move  $v0, $s1
r_shift_end:

# sc_pair(a): v0 = a + 1, v1 = a + 2. Differs: v1 = a + 3.
r_pair:
    addiu $v0, $a0, 1
    jr    $ra
    addiu $v1, $a0, 3
r_pair_end:

# sc_display_start(x, y): GP1 display start 05000000 | y << 10 | x, then
# GP1 03000000 (display on).
r_display:
    lui   $t0, 0x1f80
    sll   $t1, $a1, 10
    or    $t1, $t1, $a0
    lui   $t2, 0x0500
    or    $t1, $t1, $t2
    sw    $t1, 0x1814($t0)
    lui   $t2, 0x0300
    jr    $ra
    sw    $t2, 0x1814($t0)
r_display_end:

# sc_timer_target(value): root counter 1's target = value, then its mode = 8.
# Differs: writes the mode first.
r_timer:
    lui   $t0, 0x1f80
    li    $t1, 8
    sw    $t1, 0x1114($t0)
    jr    $ra
    sw    $a0, 0x1118($t0)
r_timer_end:

# sc_yield(): hands the thread back once (sc_switch_out), then returns 7.
r_yield:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   0x800e7f00
    nop
    lw    $ra, 20($sp)
    li    $v0, 7
    jr    $ra
    addiu $sp, $sp, 24
r_yield_end:

# sc_wait_flag(flag): waits until the word at `flag` is not zero, returns it.
r_wait:
1:  lw    $v0, 0($a0)
    nop
    beqz  $v0, 1b
    nop
    jr    $ra
    nop
r_wait_end:

# sc_fault(a): returns 2a. Faults: calls an address outside RAM on the way.
r_fault:
    lui   $t0, 0x1f00
    jalr  $t0
    nop
    jr    $ra
    sll   $v0, $a0, 1
r_fault_end:

# sc_held_events(word): spends 450000 cycles, then returns the word at `word`.
r_held:
    lui   $t0, 2
    ori   $t0, $t0, 0x49f0     # 150000 passes of three instructions
1:  addiu $t0, $t0, -1
    bnez  $t0, 1b
    nop
    lw    $v0, 0($a0)
    jr    $ra
    nop
r_held_end:

# sc_overlay_twist(a), at offset 0x20 of the image at 80150000: a ^ 5a5a.
r_twist:
    jr    $ra
    xori  $v0, $a0, 0x5a5a
r_twist_end:

# sc_gte_ir1(a): a into the geometry coprocessor's IR1 (data register 9).
# Differs: writes IR2.
r_gte:
    mtc2  $a0, $10
    nop
    jr    $ra
    nop
r_gte_end:

# sc_firmware_b(a, b, c, number): firmware function B(number) with a, b, c.
r_firmware:
    li    $t2, 0xb0
    jr    $t2
    move  $t1, $a3
r_firmware_end:

# sc_unbalanced(): returns 5. Leaves on another stack (as a thread switch
# written in guest code does): its frame is never given back.
r_unbalanced:
    addiu $sp, $sp, -8
    jr    $ra
    li    $v0, 5
r_unbalanced_end:

# sc_rfe(): ends the interrupt with ReturnFromException, B(17h).
r_rfe:
    li    $t2, 0xb0
    jr    $t2
    li    $t1, 0x17
r_rfe_end:

# sc_display_x(x): GP1 display start at (x, 0). Differs: fills the 16 x 16
# pixels at (0, 0) with red first (GP0 02).
r_display_x:
    lui   $t0, 0x1f80
    lui   $t1, 0x0200
    ori   $t1, $t1, 0x00ff
    sw    $t1, 0x1810($t0)
    sw    $zero, 0x1810($t0)
    li    $t1, 0x00100010
    sw    $t1, 0x1810($t0)
    lui   $t1, 0x0500
    or    $t1, $t1, $a0
    jr    $ra
    sw    $t1, 0x1814($t0)
r_display_x_end:

# sc_spawn(key): starts a guest thread for `key` (sc_start_thread), returns 3.
r_spawn:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   0x800e7f10
    nop
    lw    $ra, 20($sp)
    li    $v0, 3
    jr    $ra
    addiu $sp, $sp, 24
r_spawn_end:

# sc_scratch_mark(value): stores value's low byte at 1f800010, the
# scratchpad's draw state, far below a stack on the scratchpad. Differs:
# stores value + 1.
r_scratch_mark:
    lui   $t0, 0x1f80
    addiu $t1, $a0, 1
    jr    $ra
    sb    $t1, 0x10($t0)
r_scratch_mark_end:

# sc_below_stack(value): stores value's low byte 32 KB below sp, where no
# frame of the call lies. Differs: stores value + 1.
r_below_stack:
    addiu $t1, $a0, 1
    jr    $ra
    sb    $t1, -0x8000($sp)
r_below_stack_end:

# sc_stack_edges(value): stores value's low byte 16 bytes above sp (the
# caller's own frame, past its argument home words) and 9 below it. Keeps
# value in a frame of 8 bytes and in the caller's last home byte on the way.
# Differs: stores value + 1 at both places.
r_stack_edges:
    addiu $sp, $sp, -8
    sb    $a0, 0($sp)
    sb    $a0, 23($sp)
    addiu $t0, $a0, 1
    sb    $t0, 24($sp)
    sb    $t0, -1($sp)
    jr    $ra
    addiu $sp, $sp, 8
r_stack_edges_end:

# sc_local(a): returns a + 1 (the native body keeps it in a guest frame).
r_local:
    jr    $ra
    addiu $v0, $a0, 1
r_local_end:

# sc_sum6(a, b, c, d, e, f), no native body: returns the sum of its six
# arguments, the last two from the caller's stack.
r_sum6:
    lw    $t0, 16($sp)
    lw    $t1, 20($sp)
    addu  $v0, $a0, $a1
    addu  $v0, $v0, $a2
    addu  $v0, $v0, $a3
    addu  $v0, $v0, $t0
    jr    $ra
    addu  $v0, $v0, $t1
r_sum6_end:

# sc_six(a): returns a + 0xaa (the native body asks sc_sum6 for
# a + 0x11 + 0x22 + 0x33 + 0x1f + 0x25, the last two on the stack).
r_six:
    jr    $ra
    addiu $v0, $a0, 0xaa
r_six_end:

# sc_gte_z(): returns VZ0 (data register 1). Differs: projects V0 with
# RTPS first, which leaves VZ0 as it is.
r_gte_z:
    nop
    cop2  0x0180001
    mfc2  $v0, $1
    jr    $ra
    nop
r_gte_z_end:

# sc_sp_aside(a): returns a + 3. Makes its frame with ADDU (as a frame of a
# size known only at run time is made) and keeps a in it; parks sp at the
# firmware ROM's address for a moment (as a routine short of registers).
r_sp_aside:
    li    $t0, -16
    addu  $sp, $sp, $t0
    sw    $a0, 4($sp)
    move  $t1, $sp
    lui   $sp, 0xbfc0
    move  $sp, $t1
    lw    $v0, 4($sp)
    addiu $sp, $sp, 16
    jr    $ra
    addiu $v0, $v0, 3
r_sp_aside_end:

# sc_sp_load(a): returns a + 4. Loads its frame's sp from the caller's home
# word (as a switch to a stack kept in a record does) and keeps a in it.
r_sp_load:
    addiu $t0, $sp, -24
    sw    $t0, 0($sp)
    lw    $sp, 0($sp)
    sw    $a0, 4($sp)
    lw    $v0, 4($sp)
    addiu $sp, $sp, 24
    jr    $ra
    addiu $v0, $v0, 4
r_sp_load_end:

# sc_home(a): returns a, kept in the caller's home word on the way (its sp
# never moves).
r_home:
    sw    $a0, 0($sp)
    lw    $v0, 0($sp)
    jr    $ra
    nop
r_home_end:

    .data
    .align 2
routines:
    .word 0x800e7000, r_mix, r_mix_end
    .word 0x800e7100, r_nested, r_nested_end
    .word 0x800e7200, r_byte_store, r_byte_store_end
    .word 0x800e7300, r_shift, r_shift_end
    .word 0x800e7400, r_pair, r_pair_end
    .word 0x800e7500, r_display, r_display_end
    .word 0x800e7600, r_timer, r_timer_end
    .word 0x800e7700, r_yield, r_yield_end
    .word 0x800e7800, r_wait, r_wait_end
    .word 0x800e7900, r_fault, r_fault_end
    .word 0x800e7a00, r_held, r_held_end
    .word 0x800e7b00, r_gte, r_gte_end
    .word 0x800e7c00, r_firmware, r_firmware_end
    .word 0x800e7d00, r_unbalanced, r_unbalanced_end
    .word 0x800e7e00, r_rfe, r_rfe_end
    .word 0x800e8000, r_display_x, r_display_x_end
    .word 0x800e8100, r_spawn, r_spawn_end
    .word 0x80150020, r_twist, r_twist_end
    .word 0x800e8200, r_scratch_mark, r_scratch_mark_end
    .word 0x800e8300, r_below_stack, r_below_stack_end
    .word 0x800e8400, r_stack_edges, r_stack_edges_end
    .word 0x800e8500, r_local, r_local_end
    .word 0x800e8600, r_sum6, r_sum6_end
    .word 0x800e8700, r_six, r_six_end
    .word 0x800e8800, r_gte_z, r_gte_z_end
    .word 0x800e8900, r_sp_aside, r_sp_aside_end
    .word 0x800e8a00, r_sp_load, r_sp_load_end
    .word 0x800e8b00, r_home, r_home_end
routines_end:
