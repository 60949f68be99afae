# Firmware calls the console way: t2 = vector, t1 = function number, jump.
    .set noreorder
    .text
.macro stub name, vector, number
    .globl \name
\name:
    li    $t2, \vector
    jr    $t2
    li    $t1, \number
.endm
    stub fw_abs,          0xa0, 0x0e
    stub fw_atoi,         0xa0, 0x10
    stub fw_strcat,       0xa0, 0x15
    stub fw_strcmp,       0xa0, 0x17
    stub fw_strncmp,      0xa0, 0x18
    stub fw_strcpy,       0xa0, 0x19
    stub fw_strncpy,      0xa0, 0x1a
    stub fw_strlen,       0xa0, 0x1b
    stub fw_strchr,       0xa0, 0x1e
    stub fw_strrchr,      0xa0, 0x1f
    stub fw_toupper,      0xa0, 0x25
    stub fw_memcmp,       0xa0, 0x2d
    stub fw_memcpy,       0xa0, 0x2a
    stub fw_memset,       0xa0, 0x2b
    stub fw_memmove,      0xa0, 0x2c
    stub fw_memchr,       0xa0, 0x2e
    stub fw_rand,         0xa0, 0x2f
    stub fw_srand,        0xa0, 0x30
    stub fw_putchar,      0xa0, 0x3c
    stub fw_puts,         0xa0, 0x3e
    stub fw_printf,       0xa0, 0x3f
    stub fw_deliver_event, 0xb0, 0x07
    stub fw_open_event,   0xb0, 0x08
    stub fw_close_event,  0xb0, 0x09
    stub fw_wait_event,   0xb0, 0x0a
    stub fw_test_event,   0xb0, 0x0b
    stub fw_enable_event, 0xb0, 0x0c
    stub fw_return_from_exception, 0xb0, 0x17
    stub fw_hook_entry_int, 0xb0, 0x19
    stub fw_tty_write,    0xb0, 0x3f
    stub fw_enqueue_irq,  0xc0, 0x02
    stub fw_dequeue_irq,  0xc0, 0x03

# Where the interrupt entry resumes the HookEntryInt buffer: v0 is 1 there.
    .globl hook_resume
hook_resume:
    lui   $t0, %hi(hook_v0)
    j     hook_body
    sw    $v0, %lo(hook_v0)($t0)
