/*
 * SM3 compression function for x86-64 (System V ABI) with BMI1, BMI2 and
 * AVX:
 *
 *   void tevo_sm3_compress_asm(uint32_t state[8], const uint8_t *data,
 *                              size_t blocks);
 *
 * hashes `blocks` 64-byte blocks into `state`.  The 64 rounds are written
 * out, the eight working variables renamed from round to round instead of
 * moved.  The rounds run on the integer unit; the message schedule runs on
 * the vector unit, four words (one group) at a time, two groups ahead of the
 * rounds, its instructions spread between the rounds so that both units
 * work at once.  The schedule is handed over in a stack buffer, W[0..63] and
 * W'[0..63] = W[j] ^ W[j+4]; the rounds take their words as memory
 * operands.  The buffer is wiped before returning.
 *
 * Per round, the chain from one round to the next runs through E:
 * E + (rotl(A, 12) + T_j) -> rotl 7 -> + (GG + H + W_j) -> P0 -> the new E.
 * Everything else (rotl(A, 12) + T_j, H + W_j, D + W'_j, the parts of FF
 * that do not involve A) is computed off that chain.  FF1 and GG1 are sums
 * of bit-disjoint parts, (A & (B ^ C)) + (B & C) and (E & F) + (~E & G), so
 * their parts are added straight into TT1 and TT2.
 */

#if defined(__x86_64__) && !defined(_WIN32)

/* Working variables A .. H of round 0; the temporaries of every round. */
#define WA %eax
#define WB %ebx
#define WC %ecx
#define WD %edx
#define WE %r8d
#define WF %r9d
#define WG %r10d
#define WH %r11d

/* Stack frame: W[0..63], W'[0..63], the state pointer. */
#define FRAME_W 0
#define FRAME_WP 256
#define FRAME_STATE 512
#define FRAME_SIZE 520

/* Vector constants. */
#define XBSWAP %xmm10
#define XROT8 %xmm11

        .text

/* T_j rotated left by j (mod 32), as a signed 32-bit displacement. */
.macro SET_TJ j
        .if (\j) < 16
        .set tevo_tj_base, 0x79CC4519
        .else
        .set tevo_tj_base, 0x7A879D8A
        .endif
        .set tevo_tj_rot, (\j) % 32
        .if tevo_tj_rot == 0
        .set tevo_tj, tevo_tj_base
        .else
        .set tevo_tj, ((tevo_tj_base << tevo_tj_rot) | (tevo_tj_base >> (32 - tevo_tj_rot))) & 0xFFFFFFFF
        .endif
        .set tevo_tj_disp, (tevo_tj ^ 0x80000000) - 0x80000000
.endm

/*
 * Rounds 0 .. 15: FF0 = GG0 = x ^ y ^ z.  After the round the next one takes
 * (D, A, B, C, H, E, F, G): D holds TT1 (the new A), H holds P0(TT2) (the new
 * E), B and F are rotated in place into the new C and G.
 */
.macro ROUND0 A, B, C, D, E, F, G, H, j
        SET_TJ \j
        rorxl   $20, \A, %esi                   /* rotl(A, 12) */
        leal    tevo_tj_disp(%rsi), %edi        /* rotl(A, 12) + T_j */
        addl    (FRAME_W + 4 * (\j))(%rsp), \H  /* H + W_j */
        addl    (FRAME_WP + 4 * (\j))(%rsp), \D /* D + W'_j */
        movl    \F, %r13d
        xorl    \G, %r13d                       /* F ^ G */
        movl    \B, %r12d
        xorl    \C, %r12d                       /* B ^ C */
        addl    \E, %edi
        xorl    \E, %r13d                       /* GG0 */
        xorl    \A, %r12d                       /* FF0 */
        rorxl   $25, %edi, %edi                 /* SS1 */
        addl    %r13d, \H
        addl    %r12d, \D
        xorl    %edi, %esi                      /* SS2 */
        addl    %edi, \H                        /* TT2 */
        addl    %esi, \D                        /* TT1: the new A */
        rorxl   $23, \H, %ebp                   /* rotl(TT2, 9) */
        rorxl   $15, \H, %r13d                  /* rotl(TT2, 17) */
        xorl    %ebp, \H
        xorl    %r13d, \H                       /* P0(TT2): the new E */
        rorxl   $23, \B, \B                     /* rotl(B, 9) */
        rorxl   $13, \F, \F                     /* rotl(F, 19) */
.endm

/* Rounds 16 .. 63: FF1 = majority, GG1 = choice. */
.macro ROUND1 A, B, C, D, E, F, G, H, j
        SET_TJ \j
        rorxl   $20, \A, %esi                   /* rotl(A, 12) */
        leal    tevo_tj_disp(%rsi), %edi        /* rotl(A, 12) + T_j */
        addl    (FRAME_W + 4 * (\j))(%rsp), \H  /* H + W_j */
        addl    (FRAME_WP + 4 * (\j))(%rsp), \D /* D + W'_j */
        movl    \B, %r12d
        andl    \C, %r12d                       /* B & C */
        movl    \B, %ebp
        xorl    \C, %ebp                        /* B ^ C */
        addl    \E, %edi
        andnl   \G, \E, %r13d                   /* ~E & G */
        andl    \A, %ebp                        /* A & (B ^ C) */
        addl    %r12d, \D
        movl    \F, %r12d
        andl    \E, %r12d                       /* E & F */
        rorxl   $25, %edi, %edi                 /* SS1 */
        addl    %r13d, \H
        addl    %ebp, \D
        addl    %r12d, \H
        xorl    %edi, %esi                      /* SS2 */
        addl    %edi, \H                        /* TT2 */
        addl    %esi, \D                        /* TT1: the new A */
        rorxl   $23, \H, %ebp                   /* rotl(TT2, 9) */
        rorxl   $15, \H, %r13d                  /* rotl(TT2, 17) */
        xorl    %ebp, \H
        xorl    %r13d, \H                       /* P0(TT2): the new E */
        rorxl   $23, \B, \B                     /* rotl(B, 9) */
        rorxl   $13, \F, \F                     /* rotl(F, 19) */
.endm

/* x = rotl(x, n) on four 32-bit lanes; t is scratch. */
.macro VROTL n, x, t
        vpslld  $(\n), \x, \t
        vpsrld  $(32 - (\n)), \x, \x
        vpxor   \t, \x, \x
.endm

/*
 * The schedule: group k = W[4k .. 4k+3] from the four groups before it,
 * g0 .. g3 = W[4k-16 .. 4k-1], into g4, in four parts placed after the
 * rounds.
 *
 *   W[j] = P1(W[j-16] ^ W[j-9] ^ rotl(W[j-3], 15)) ^ rotl(W[j-13], 7) ^ W[j-6]
 *   P1(x) = x ^ rotl(x, 15) ^ rotl(x, 23) = x ^ rotl(x ^ rotl(x, 8), 15)
 *
 * W[4k+3] needs W[4k] of the same group, so that lane is first computed
 * without its rotl(W[4k], 15) term; P1 is linear over XOR, so the missing
 * P1(rotl(W[4k], 15)) is XORed in afterwards.
 */
.macro SCHED_A g0, g1, g2, g3
        vpalignr $12, \g0, \g1, %xmm5           /* W[j-13 .. j-10] */
        vpalignr $12, \g1, \g2, %xmm6           /* W[j-9 .. j-6] */
        vpsrldq $4, \g3, %xmm7                  /* W[j-3 .. j-1], 0 */
        vpxor   \g0, %xmm6, %xmm6
        VROTL   15, %xmm7, %xmm8
        vpxor   %xmm7, %xmm6, %xmm6
.endm

.macro SCHED_B
        vpshufb XROT8, %xmm6, %xmm7
        vpxor   %xmm6, %xmm7, %xmm7
        VROTL   15, %xmm7, %xmm8
        vpxor   %xmm7, %xmm6, %xmm6             /* P1(...) */
        VROTL   7, %xmm5, %xmm8                 /* rotl(W[j-13], 7) */
.endm

.macro SCHED_C g2, g3, g4
        vpalignr $8, \g2, \g3, %xmm7            /* W[j-6 .. j-3] */
        vpxor   %xmm5, %xmm6, %xmm6
        vpxor   %xmm7, %xmm6, \g4               /* lanes 0 .. 2 done */
        vpslldq $12, \g4, %xmm5                 /* W[j] in lane 3 */
        VROTL   15, %xmm5, %xmm8
        vpshufb XROT8, %xmm5, %xmm7
.endm

/* Completes group k in g4, stores it (k < 16) and W' of group k-1. */
.macro SCHED_D g3, g4, k
        vpxor   %xmm5, %xmm7, %xmm7
        VROTL   15, %xmm7, %xmm8
        vpxor   %xmm7, %xmm5, %xmm5
        vpxor   %xmm5, \g4, \g4
        .if (\k) < 16
        vmovdqa \g4, (FRAME_W + 16 * (\k))(%rsp)
        .endif
        vpxor   \g4, \g3, %xmm5
        vmovdqa %xmm5, (FRAME_WP + 16 * ((\k) - 1))(%rsp)
.endm

/*
 * Rounds 4g .. 4g+3 (ROUND0 or ROUND1 by `kind`); with `sched`, group g+2 is
 * computed alongside from g0 .. g3 (groups g-2 .. g+1) into g4.
 */
.macro GROUP kind, g, sched, g0, g1, g2, g3, g4
        ROUND\kind WA, WB, WC, WD, WE, WF, WG, WH, (4 * (\g) + 0)
        .if \sched
        SCHED_A \g0, \g1, \g2, \g3
        .endif
        ROUND\kind WD, WA, WB, WC, WH, WE, WF, WG, (4 * (\g) + 1)
        .if \sched
        SCHED_B
        .endif
        ROUND\kind WC, WD, WA, WB, WG, WH, WE, WF, (4 * (\g) + 2)
        .if \sched
        SCHED_C \g2, \g3, \g4
        .endif
        ROUND\kind WB, WC, WD, WA, WF, WG, WH, WE, (4 * (\g) + 3)
        .if \sched
        SCHED_D \g3, \g4, (\g) + 2
        .endif
.endm

        .section .rodata
        .balign 16
tevo_sm3_bswap32:
        .byte 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12
tevo_sm3_rotl8:
        .byte 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14

        .text
        .globl  tevo_sm3_compress_asm
        .hidden tevo_sm3_compress_asm
        .type   tevo_sm3_compress_asm, @function
        .balign 32
tevo_sm3_compress_asm:
        .cfi_startproc
        endbr64                                 /* reached through a function pointer */
        testq   %rdx, %rdx
        jz      .Lsm3_none
        pushq   %rbx
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbx, -16
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbp, -24
        pushq   %r12
        .cfi_adjust_cfa_offset 8
        .cfi_offset %r12, -32
        pushq   %r13
        .cfi_adjust_cfa_offset 8
        .cfi_offset %r13, -40
        pushq   %r14
        .cfi_adjust_cfa_offset 8
        .cfi_offset %r14, -48
        pushq   %r15
        .cfi_adjust_cfa_offset 8
        .cfi_offset %r15, -56
        /* 8 (return address) + 48 + FRAME_SIZE: %rsp is 16-byte aligned. */
        subq    $FRAME_SIZE, %rsp
        .cfi_adjust_cfa_offset FRAME_SIZE

        movq    %rdi, FRAME_STATE(%rsp)
        movq    %rsi, %r14                      /* data */
        movq    %rdx, %r15                      /* blocks left */
        vmovdqa tevo_sm3_bswap32(%rip), XBSWAP
        vmovdqa tevo_sm3_rotl8(%rip), XROT8
        movl    0(%rdi), WA
        movl    4(%rdi), WB
        movl    8(%rdi), WC
        movl    12(%rdi), WD
        movl    16(%rdi), WE
        movl    20(%rdi), WF
        movl    24(%rdi), WG
        movl    28(%rdi), WH

        .balign 32
.Lsm3_block:
        /* Groups 0 .. 3 from the message, W' of groups 0 .. 2. */
        vmovdqu 0(%r14), %xmm0
        vmovdqu 16(%r14), %xmm1
        vmovdqu 32(%r14), %xmm2
        vmovdqu 48(%r14), %xmm3
        vpshufb XBSWAP, %xmm0, %xmm0
        vpshufb XBSWAP, %xmm1, %xmm1
        vpshufb XBSWAP, %xmm2, %xmm2
        vpshufb XBSWAP, %xmm3, %xmm3
        vmovdqa %xmm0, (FRAME_W + 0)(%rsp)
        vmovdqa %xmm1, (FRAME_W + 16)(%rsp)
        vmovdqa %xmm2, (FRAME_W + 32)(%rsp)
        vmovdqa %xmm3, (FRAME_W + 48)(%rsp)
        vpxor   %xmm0, %xmm1, %xmm4
        vmovdqa %xmm4, (FRAME_WP + 0)(%rsp)
        vpxor   %xmm1, %xmm2, %xmm4
        vmovdqa %xmm4, (FRAME_WP + 16)(%rsp)
        vpxor   %xmm2, %xmm3, %xmm4
        vmovdqa %xmm4, (FRAME_WP + 32)(%rsp)

        /* Group k lives in %xmm(k mod 5). */
        GROUP 0, 0, 0
        GROUP 0, 1, 0
        GROUP 0, 2, 1, %xmm0, %xmm1, %xmm2, %xmm3, %xmm4
        GROUP 0, 3, 1, %xmm1, %xmm2, %xmm3, %xmm4, %xmm0
        GROUP 1, 4, 1, %xmm2, %xmm3, %xmm4, %xmm0, %xmm1
        GROUP 1, 5, 1, %xmm3, %xmm4, %xmm0, %xmm1, %xmm2
        GROUP 1, 6, 1, %xmm4, %xmm0, %xmm1, %xmm2, %xmm3
        GROUP 1, 7, 1, %xmm0, %xmm1, %xmm2, %xmm3, %xmm4
        GROUP 1, 8, 1, %xmm1, %xmm2, %xmm3, %xmm4, %xmm0
        GROUP 1, 9, 1, %xmm2, %xmm3, %xmm4, %xmm0, %xmm1
        GROUP 1, 10, 1, %xmm3, %xmm4, %xmm0, %xmm1, %xmm2
        GROUP 1, 11, 1, %xmm4, %xmm0, %xmm1, %xmm2, %xmm3
        GROUP 1, 12, 1, %xmm0, %xmm1, %xmm2, %xmm3, %xmm4
        GROUP 1, 13, 1, %xmm1, %xmm2, %xmm3, %xmm4, %xmm0
        GROUP 1, 14, 1, %xmm2, %xmm3, %xmm4, %xmm0, %xmm1
        GROUP 1, 15, 0

        /* After 64 rounds the renaming is back where it started. */
        movq    FRAME_STATE(%rsp), %rsi
        xorl    0(%rsi), WA
        xorl    4(%rsi), WB
        xorl    8(%rsi), WC
        xorl    12(%rsi), WD
        xorl    16(%rsi), WE
        xorl    20(%rsi), WF
        xorl    24(%rsi), WG
        xorl    28(%rsi), WH
        movl    WA, 0(%rsi)
        movl    WB, 4(%rsi)
        movl    WC, 8(%rsi)
        movl    WD, 12(%rsi)
        movl    WE, 16(%rsi)
        movl    WF, 20(%rsi)
        movl    WG, 24(%rsi)
        movl    WH, 28(%rsi)
        addq    $64, %r14
        decq    %r15
        jnz     .Lsm3_block

        /* Wipe the schedule from the stack and the vector registers. */
        vpxor   %xmm0, %xmm0, %xmm0
        .set    tevo_off, 0
        .rept   FRAME_STATE / 16
        vmovdqa %xmm0, tevo_off(%rsp)
        .set    tevo_off, tevo_off + 16
        .endr
        vzeroall

        addq    $FRAME_SIZE, %rsp
        .cfi_adjust_cfa_offset -FRAME_SIZE
        popq    %r15
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r15
        popq    %r14
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r14
        popq    %r13
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r13
        popq    %r12
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r12
        popq    %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbp
        popq    %rbx
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbx
.Lsm3_none:
        ret
        .cfi_endproc
        .size   tevo_sm3_compress_asm, . - tevo_sm3_compress_asm

/*
 * The code supports indirect branch tracking (endbr64 at the entry, a no-op
 * on CPUs without it) and the shadow stack (plain call and return).  The
 * object says so whatever the flags it is assembled with: CMake does not
 * hand the C/C++ flags (-fcf-protection) to the assembler, and an object
 * without the note would take the marking off the whole library.
 */
        .section .note.gnu.property, "a"
        .balign 8
        .long   4                               /* name size */
        .long   16                              /* descriptor size */
        .long   5                               /* NT_GNU_PROPERTY_TYPE_0 */
        .asciz  "GNU"
        .long   0xC0000002                      /* GNU_PROPERTY_X86_FEATURE_1_AND */
        .long   4
        .long   3                               /* IBT | SHSTK */
        .balign 8

#endif /* __x86_64__ && !_WIN32 */

        .section .note.GNU-stack, "", @progbits
