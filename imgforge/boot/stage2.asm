; Second stage: reads the diagnostics version from \DIAGS\VORNDIAG.INI of the volume it
; was loaded from (FAT12 or FAT16, through the BPB at 0000:7C00), prints the banner on the
; screen (and a copy on COM1, see choose_serial), and stops. Loaded at 0000:8000 by the
; boot sector, DL = boot drive.
bits 16
cpu 386
org 0x8000

bpb_bytes_per_sec   equ 0x7C0B
bpb_sec_per_clus    equ 0x7C0D
bpb_reserved        equ 0x7C0E
bpb_fats            equ 0x7C10
bpb_root_entries    equ 0x7C11
bpb_total16         equ 0x7C13
bpb_fat_size        equ 0x7C16
geom_spt            equ 0x7C18
geom_heads          equ 0x7C1A
bpb_hidden          equ 0x7C1C
bpb_total32         equ 0x7C20

ATTR_VOLUME         equ 0x08    ; also set in every long-name entry (0x0F)
ATTR_DIR            equ 0x10
END_OF_CHAIN        equ 0xFFF8  ; FAT12 values are widened to this range

DATA                equ 0xA000  ; past the largest second stage (8 KiB, checked by the build)
STACK_TOP           equ 0xC000

LINE_SIZE           equ 256     ; the line buffer of the media builder's reader
VERSION_SIZE        equ 32      ; at most 31 characters of version

EXIT_VERSION        equ 0       ; debug-exit values: banner with a version,
EXIT_UNKNOWN        equ 1       ; banner without one (a boot failure is 2)

SERIAL_AUTO         equ 0       ; the COM1 copy: unless the firmware redirects the screen,
SERIAL_ALWAYS       equ 1
SERIAL_NEVER        equ 2

%define SERIAL_COPY             ; print in bios.inc copies to COM1 when serial_copy is set

section .text

        jmp short main
        db 'STG2'               ; the boot sector checks for it
serial_setting      db SERIAL_AUTO  ; byte 6, set by the image writer

main:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, STACK_TOP
        sti
        cld
        mov di, bss_start
        mov cx, bss_end - bss_start
        rep stosb
        mov [drive], dl
        call choose_serial
        call check_ext
        call volume_init
        call find_version
        jc .unknown
        mov si, msg_banner
        call print
        mov si, version
        call print
        mov si, msg_crlf
        call print
        mov al, EXIT_VERSION
        jmp stop
.unknown:
        mov si, msg_banner
        call print
        mov si, msg_unknown
        call print
        mov al, EXIT_UNKNOWN
        jmp stop

; Whether the lines go to COM1 as well: as the image writer set it, or, left to the boot
; program, only where the firmware does not show the screen on a serial line itself (else
; a terminal on that line would show every character twice). The port is left alone when
; nothing is copied: a redirecting firmware has set it up for its own use.
choose_serial:
        mov al, [serial_setting]
        cmp al, SERIAL_NEVER
        je .done
        cmp al, SERIAL_ALWAYS
        je .copy
        call screen_redirected
        jc .done
.copy:
        mov byte [serial_copy], 1
        jmp serial_init
.done:
        ret

; CF set when the firmware redirects the screen, as a BIOS's console redirection does
; (SeaBIOS's under qemu -nographic, a server's): int 10h is then the system BIOS's own
; (at E0000h and above; a video card's BIOS lies below, among the option ROMs) and it
; answers "get video mode" with the screen's width in AH, where a BIOS without a screen
; leaves AH alone.
screen_redirected:
        pushad
        movzx eax, word [0x10 * 4 + 2]
        shl eax, 4
        movzx edx, word [0x10 * 4]
        add eax, edx
        cmp eax, 0xE0000
        jb .not
        mov ax, 0x0F00
        int 0x10
        cmp ah, 0x0F
        je .not
        stc
        jmp .done
.not:
        clc
.done:
        popad
        ret

; COM1 at 115200 baud, 8 data bits, no parity, one stop bit, FIFO on, no interrupts.
serial_init:
        mov dx, [0x0400]        ; COM1's port from the BIOS data area
        test dx, dx
        jz .none
        inc dx
        xor al, al
        out dx, al              ; +1 interrupts off
        add dx, 2
        mov al, 0x80
        out dx, al              ; +3 divisor latch on
        sub dx, 3
        mov al, 1
        out dx, al              ; +0 divisor 1 = 115200 baud
        inc dx
        xor al, al
        out dx, al              ; +1 divisor high byte
        add dx, 2
        mov al, 0x03
        out dx, al              ; +3 8N1, latch off
        dec dx
        mov al, 0xC7
        out dx, al              ; +2 FIFO on and cleared
        add dx, 2
        mov al, 0x03
        out dx, al              ; +4 DTR and RTS
.none:
        ret

; Checks the BPB and derives the layout. Anything but a FAT12 or FAT16 volume of 512-byte
; sectors fails the boot.
volume_init:
        cmp word [bpb_bytes_per_sec], 512
        jne bad_volume
        movzx eax, byte [bpb_sec_per_clus]
        test al, al
        jz bad_volume
        lea ecx, [eax - 1]
        test al, cl             ; a power of two
        jnz bad_volume
        mov [sec_per_clus], eax
        movzx eax, word [bpb_reserved]
        test ax, ax
        jz bad_volume
        mov [fat_start], eax
        movzx ecx, byte [bpb_fats]
        movzx edx, word [bpb_fat_size]
        mov [fat_size], edx
        imul ecx, edx
        test ecx, ecx
        jz bad_volume           ; no FAT, or a FAT32 volume (16-bit size 0)
        add eax, ecx
        mov [root_start], eax
        movzx ecx, word [bpb_root_entries]
        test cx, cx
        jz bad_volume           ; FAT32 again
        add cx, 15
        shr cx, 4               ; 16 entries a sector
        mov [root_sectors], cx
        add eax, ecx
        mov [data_start], eax
        movzx ecx, word [bpb_total16]
        test cx, cx
        jnz .total
        mov ecx, [bpb_total32]
.total:
        sub ecx, eax
        jbe bad_volume
        mov eax, ecx
        xor edx, edx
        div dword [sec_per_clus]    ; EAX = data clusters
        cmp eax, 65525
        jae bad_volume          ; FAT32
        cmp eax, 4085
        setb byte [fat12]
        inc eax
        mov [max_cluster], ax
        inc eax                 ; FAT entries, the two reserved ones included
        cmp byte [fat12], 0
        je .fat16_bytes
        lea eax, [eax + eax * 2 + 1]
        shr eax, 1              ; 1.5 bytes an entry
        jmp .fat_bytes
.fat16_bytes:
        shl eax, 1
.fat_bytes:
        mov ecx, [fat_size]
        shl ecx, 9
        cmp eax, ecx
        ja bad_volume           ; the FAT cannot hold every cluster
        ret

; Finds \DIAGS\VORNDIAG.INI and reads the version from it into version. CF set when the
; file, its header or the version line is missing.
find_version:
        call open_root
        mov si, name_diags
        mov byte [want_attr], ATTR_DIR
        call find_entry
        jc .done
        mov ax, [di + 26]
        call open_chain
        mov si, name_ini
        mov byte [want_attr], 0
        call find_entry
        jc .done
        mov eax, [di + 28]
        mov [file_left], eax
        test eax, eax
        stc
        jz .done                ; an empty file has no header
        mov ax, [di + 26]
        call open_chain
        mov word [file_pos], 512
.line:
        mov di, line
        mov cx, LINE_SIZE
        call read_line
        jc .done
        mov al, [line]
        cmp al, ';'
        je .line
        cmp al, '#'
        je .line
        mov si, line
.blank:
        cmp cx, 13
        jb .line
        cmp byte [si], ' '
        jne .header
        inc si
        dec cx
        jmp .blank
.header:
        mov di, header
        mov cx, 13
        call same_text
        jne .line
        mov di, version
        mov cx, VERSION_SIZE
        call read_line
        jc .done
.trim:
        jcxz .none
        mov bx, cx
        cmp byte [version + bx - 1], ' '
        jg .cut                 ; signed: bytes 0x80..0xFF go as well
        dec cx
        jmp .trim
.cut:
        mov byte [version + bx], 0
        clc
        ret
.none:
        stc
.done:
        ret

; Reads a line of at most CX - 1 characters, its line feed included, into DI (as the
; version file reader of the media builder does: CR LF reads as LF, a longer line goes on
; in the next read). Returns CX = characters read; CF set at the end of the file.
read_line:
        push di
        push dx
        xor dx, dx
        dec cx
.next:
        cmp dx, cx
        jae .done
        call get_char
        jc .done
        stosb
        inc dx
        cmp al, 10
        jne .next
.done:
        mov cx, dx
        cmp cx, 1               ; CF = nothing read
        pop dx
        pop di
        ret

; The next character of the file in AL, CR LF read as LF; CF set at its end.
get_char:
        mov ax, [pushed_back]
        test ah, ah
        jz .fresh
        mov word [pushed_back], 0
        clc
        ret
.fresh:
        call get_byte
        jc .end
        cmp al, 13
        jne .got
        call get_byte
        jc .cr
        cmp al, 10
        je .got
        mov ah, 1
        mov [pushed_back], ax
.cr:
        mov al, 13
.got:
        clc
.end:
        ret

; The next byte of the file in AL; CF set after file_left bytes. A chain shorter than
; the file's size is a damaged volume.
get_byte:
        cmp dword [file_left], 0
        je .end
        push si
        mov si, [file_pos]
        cmp si, 512
        jb .have
        call next_sector
        jc damaged
        xor si, si
.have:
        mov al, [sector + si]
        inc si
        mov [file_pos], si
        dec dword [file_left]
        pop si
        clc
        ret
.end:
        stc
        ret

; Compares CX characters at SI and DI without regard to case; ZF set when they match.
same_text:
        pusha
.next:
        mov al, [si]
        call upper
        mov ah, al
        mov al, [di]
        call upper
        cmp al, ah
        jne .done
        inc si
        inc di
        loop .next
        cmp al, al
.done:
        popa
        ret

upper:
        cmp al, 'a'
        jb .done
        cmp al, 'z'
        ja .done
        sub al, 'a' - 'A'
.done:
        ret

; Looks in the open directory for the 8.3 name at SI whose directory attribute equals
; want_attr, skipping deleted entries, volume labels and long-name entries. Returns DI
; at the entry in sector; CF set when the directory ends first.
find_entry:
        call next_sector
        jc .done
        mov di, sector
.entry:
        mov al, [di]
        test al, al
        stc
        jz .done                ; the end of the directory
        cmp al, 0xE5
        je .skip
        mov al, [di + 11]
        test al, ATTR_VOLUME
        jnz .skip
        and al, ATTR_DIR
        cmp al, [want_attr]
        jne .skip
        mov cx, 11
        call same_text
        je .done                ; CF clear
.skip:
        add di, 32
        cmp di, sector + 512
        jb .entry
        jmp find_entry
.done:
        ret

; Directory and file reads go sector by sector through one of two runs: the root
; directory's fixed area (cluster 0) or a cluster chain.
open_root:
        mov word [run_cluster], 0
        mov eax, [root_start]
        mov [run_sector], eax
        mov ax, [root_sectors]
        mov [run_left], ax
        ret

; Opens the chain that begins at cluster AX.
open_chain:
        call check_cluster
        mov [loop_mark], ax
        mov dword [loop_span], 1
        mov dword [run_hops], 0
        jmp enter_cluster

; Reads the next sector of the open run into sector; CF set at its end.
next_sector:
        pushad
        cmp word [run_left], 0
        jne .read
        mov ax, [run_cluster]
        test ax, ax
        jz .end
        call fat_next
        cmp ax, END_OF_CHAIN
        jae .end
        call check_cluster
        call check_loop
        call enter_cluster
.read:
        mov eax, [run_sector]
        inc dword [run_sector]
        dec word [run_left]
        mov bx, sector
        call read_volume
        popad
        clc
        ret
.end:
        popad
        stc
        ret

; Makes cluster AX the current one of the run.
enter_cluster:
        mov [run_cluster], ax
        movzx eax, ax
        sub eax, 2
        mul dword [sec_per_clus]
        add eax, [data_start]
        mov [run_sector], eax
        mov ax, [sec_per_clus]
        mov [run_left], ax
        ret

; A chain that meets a cluster again is a loop, found within a few rounds of it (Brent):
; loop_mark is compared with every cluster after it and moves on after loop_span steps,
; and the span doubles.
check_loop:
        cmp ax, [loop_mark]
        je damaged
        inc dword [run_hops]
        mov ecx, [run_hops]
        cmp ecx, [loop_span]
        jb .done
        mov [loop_mark], ax
        shl dword [loop_span], 1
        mov dword [run_hops], 0
.done:
        ret

; A cluster number in AX outside 2..max_cluster means a damaged volume.
check_cluster:
        cmp ax, 2
        jb damaged
        cmp ax, [max_cluster]
        ja damaged
        ret

; The FAT entry of cluster AX in AX; FAT12 end-of-chain and bad marks widened to 16 bits.
fat_next:
        push ecx
        movzx ecx, ax
        cmp byte [fat12], 0
        je .fat16
        push ax
        shr ecx, 1
        add cx, ax              ; 1.5 bytes an entry
        call fat_word
        pop cx
        test cl, 1
        jz .even
        shr ax, 4
.even:
        and ax, 0x0FFF
        cmp ax, 0x0FF7
        jb .done
        or ax, 0xF000
        jmp .done
.fat16:
        shl ecx, 1
        call fat_word
.done:
        pop ecx
        ret

; The 16-bit little-endian word at byte ECX of the FAT in AX; the two bytes may lie in
; different sectors (FAT12).
fat_word:
        push ecx
        inc ecx
        call fat_byte
        mov ah, al
        dec ecx
        call fat_byte
        pop ecx
        ret

; The byte at ECX of the first FAT in AL, through a one-sector cache.
fat_byte:
        push bx
        push si
        push eax
        mov eax, ecx
        shr eax, 9
        cmp eax, [fat_size]
        jae damaged
        add eax, [fat_start]
        cmp eax, [fat_cached]
        je .cached
        mov [fat_cached], eax
        mov bx, fat_sector
        call read_volume
.cached:
        mov si, cx
        and si, 511
        mov bl, [fat_sector + si]
        pop eax
        mov al, bl
        pop si
        pop bx
        ret

; Reads volume sector EAX into BX; a read that fails ends the boot.
read_volume:
        push eax
        add eax, [bpb_hidden]
        call read_sector
        pop eax
        jc disk_error
        ret

disk_error:
        mov si, msg_read
        jmp fail
bad_volume:
        mov si, msg_bad_volume
        jmp fail
damaged:
        mov si, msg_damaged
        jmp fail

%include "bios.inc"

name_diags          db 'DIAGS      '
name_ini            db 'VORNDIAGINI'
header              db '[DIAGVERSION]'
msg_banner          db 'Diagnostics medium, version ', 0
msg_unknown         db 'unknown (no \DIAGS\VORNDIAG.INI)'   ; runs on into msg_crlf
msg_crlf            db 13, 10, 0
msg_bad_volume      db 'not a FAT12 or FAT16 volume of 512-byte sectors', 13, 10, 0
msg_damaged         db 'damaged FAT or directory', 13, 10, 0

        times (512 - ($ - $$) % 512) % 512 db 0     ; whole sectors

; Data and stack keep to pages of their own: code that writes into its own page runs
; many times slower under emulation (qemu's TCG).
section .bss nobits vstart=DATA

bss_start:
sector              resb 512    ; first: both sector buffers 512-aligned
fat_sector          resb 512
drive               resb 1
serial_copy         resb 1
use_ext             resb 1
fat12               resb 1
want_attr           resb 1
sec_per_clus        resd 1
fat_start           resd 1
fat_size            resd 1
root_start          resd 1
data_start          resd 1
fat_cached          resd 1      ; 0: none (a FAT never starts at sector 0)
root_sectors        resw 1
max_cluster         resw 1
run_cluster         resw 1
run_sector          resd 1
run_left            resw 1
run_hops            resd 1
loop_span           resd 1
loop_mark           resw 1
file_left           resd 1
file_pos            resw 1
pushed_back         resw 1      ; 0x01xx: character xx read ahead
line                resb LINE_SIZE
version             resb VERSION_SIZE
bss_end:
