# Endless guest recursion at its smallest: a function of two words that calls
# itself. The run must end in the fatal report, never in a crash.
    .set noreorder
    .text
    .globl guest_main
guest_main:
    jal   guest_main
    nop
