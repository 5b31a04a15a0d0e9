; Volume boot sector, the same for FAT12 and FAT16: loads the second stage from the
; reserved sectors that follow it to 0000:8000 and runs it with DL = boot drive. Bytes
; 3..61 (OEM name, BPB, extended BPB) stay zero here: the image writer fills them in, and
; the code reads them as loaded at 0000:7C00, where they stay for the second stage.
; A volume that counts no hidden sectors but was started by an MBR from one of its slots
; (a diskette image inside a hybrid CD written to a disk) takes its first sector from
; that slot, which the MBR hands over at DS:SI.
bits 16
cpu 386
org 0x7C00

STAGE2          equ 0x8000
TABLE           equ 0x0600 + 446  ; the partition table of an MBR moved to 0000:0600
STAGE2_SECTORS  equ 16      ; at most 8 KiB, whatever ReservedSectors says
STAGE2_MAGIC    equ 'STG2'  ; bytes 2..5 of the second stage

bpb_reserved    equ 0x7C0E
geom_spt        equ 0x7C18  ; overwritten in memory with the BIOS's geometry on a hard disk
geom_heads      equ 0x7C1A
bpb_hidden      equ 0x7C1C
drive           equ 0x7C24  ; the extended BPB's drive number, set to DL in memory

        jmp short start
        nop
        times 0x3E - ($ - $$) db 0

start:
        cli
        mov ax, ds
        xor ebx, ebx
        mov ds, bx
        mov es, bx
        mov ss, bx
        mov sp, 0x7C00
        sti
        cld
        mov [drive], dl
        test dl, dl
        jns .diskette           ; a diskette's BPB knows its media better than the drive
        cmp dword [bpb_hidden], ebx
        jne .geometry
        test ax, ax             ; DS:SI: an active slot of an MBR at 0000:0600
        jnz .geometry
        mov ax, si
        sub ax, TABLE
        cmp ax, 48
        ja .geometry
        cmp byte [si], 0x80
        jne .geometry
        mov eax, [si + 8]
        mov [bpb_hidden], eax
.geometry:
        call bios_geometry      ; a hard disk's CHS is the BIOS's, whatever the BPB says
.diskette:
        call check_ext
        mov cx, [bpb_reserved]
        dec cx                  ; the sectors after this one
        mov si, msg_no_stage2
        jz fail
        cmp cx, STAGE2_SECTORS
        jbe .count
        mov cx, STAGE2_SECTORS
.count:
        mov eax, [bpb_hidden]   ; this sector's LBA: the partition start, 0 on a diskette
        mov bx, STAGE2
.load:
        inc eax
        call read_sector
        mov si, msg_read
        jc fail
        add bh, 2
        loop .load
        cmp dword [STAGE2 + 2], STAGE2_MAGIC
        mov si, msg_no_stage2
        jne fail
        mov dl, [drive]
        jmp 0:STAGE2

%include "bios.inc"

use_ext         db 0

msg_no_stage2   db 'no second stage in the reserved sectors', 13, 10, 0

        times 510 - ($ - $$) db 0
        dw 0xAA55
