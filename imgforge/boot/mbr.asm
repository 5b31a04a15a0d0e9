; Master boot record: loads the boot sector of the active partition to 0000:7C00 and runs
; it with DL = boot drive and DS:SI (and BP) pointing at that partition's table entry.
; Only bytes 0..439 are code: the disk signature and the partition table belong to the
; image writer and stay zero here.
bits 16
cpu 386
org 0x0600

LOAD            equ 0x7C00
TABLE           equ 0x0600 + 446

start:
        cli
        xor ax, ax
        mov ss, ax
        mov si, LOAD
        mov sp, si
        mov ds, ax
        mov es, ax
        sti
        cld
        ; move out of the way of the boot sector
        mov di, 0x0600
        mov cx, 256
        rep movsw
        jmp 0:moved

moved:
        mov [drive], dl
        mov si, TABLE
        mov cx, 4
.scan:
        cmp byte [si], 0x80
        je found
        add si, 16
        loop .scan
        mov si, msg_no_active
        jmp fail

found:
        mov bp, si
        call bios_geometry      ; for a BIOS without extended reads
        call check_ext
        mov eax, [bp + 8]
        mov bx, LOAD
        call read_sector
        mov si, msg_read
        jc fail
        cmp word [LOAD + 510], 0xAA55
        mov si, msg_no_boot
        jne fail
        mov si, bp
        mov dl, [drive]
        jmp 0:LOAD

%include "bios.inc"

drive           db 0
use_ext         db 0
geom_spt        dw 0
geom_heads      dw 0

msg_no_active   db 'no active partition', 13, 10, 0
msg_no_boot     db 'active partition not bootable', 13, 10, 0

        times 440 - ($ - $$) db 0
        times 510 - ($ - $$) db 0
        dw 0xAA55
