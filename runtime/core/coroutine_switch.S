// Register-level coroutine switch for the x86-64 System V ABI.
//
// Frame a suspended coroutine leaves on its own stack (lowest address first):
//   +0   x87 control word (16 bits), 2 spare bytes, MXCSR (32 bits)
//   +8   r15, r14, r13, r12, rbx, rbp
//   +56  return address
// The saved stack pointer points at +0. Only the callee-saved state is kept:
// the MXCSR control bits (the status flags are caller-saved and stay as the
// resumed side finds them) and the x87 control word.

    .text

// void qel_coroutine_switch(void** save_sp, void* load_sp)
    .globl qel_coroutine_switch
    .type qel_coroutine_switch, @function
    .p2align 4
qel_coroutine_switch:
    .cfi_startproc
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    fnstcw (%rsp)
    stmxcsr 4(%rsp)
    movq %rsp, (%rdi)

    movq %rsi, %rsp
    fldcw (%rsp)
    // control bits from the resumed side, status flags from this side
    stmxcsr -4(%rsp)
    movl -4(%rsp), %eax
    andl $0x3f, %eax
    movl 4(%rsp), %edx
    andl $0xffc0, %edx
    orl %edx, %eax
    movl %eax, -4(%rsp)
    ldmxcsr -4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size qel_coroutine_switch, . - qel_coroutine_switch

// First code of every coroutine, reached by the `ret` of the first switch
// into it. Above the stack pointer lie the entry function and its argument.
    .globl qel_coroutine_start
    .type qel_coroutine_start, @function
    .p2align 4
qel_coroutine_start:
    .cfi_startproc
    .cfi_undefined rip
    popq %rax
    popq %rdi
    andq $-16, %rsp
    xorl %ebp, %ebp
    callq *%rax
    // The entry returned: that is a programming error, never a way out.
    ud2
    .cfi_endproc
    .size qel_coroutine_start, . - qel_coroutine_start

    .section .note.GNU-stack, "", @progbits
