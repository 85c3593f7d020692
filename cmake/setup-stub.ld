/* The setup program's sections: four, so that the headers with the section
   table and the package locator fit in 512 bytes once pelayout has
   compacted them, and none larger in the file than it must be.
     .text   the import table but its address list, then the entry with what
             unpacks the rest: the decoder, the checksum, the memory
             routines and the compiler's helpers, all built without link-time
             optimisation so that their file names select them here. The
             linker marks an import table only in a section named .idata, so
             pelayout marks this one (tools/stub_layout.h).
     .rdata  all other code and read-only data; pelayout stores it compressed
             and the entry unpacks it in place (setup/packed_code.h)
     .data   the import address list, which the loader fills in, then the
             writable data, zero-filled at start (pelayout leaves the zeros
             out of the file)
     .rsrc   the resources
   The programs run without the C runtime, so none of its lists
   (constructors, TLS, pseudo relocations) is kept. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    /* The import descriptors first, where pelayout looks for them, ended by
       a zero one; then the name lists and the names. */
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    *:main_win32.cpp.obj(.text .text$* .text.* .rdata .rdata$* .rdata.*)
    *libdecoder.a:*(.text .text$* .text.* .rdata .rdata$* .rdata.*)
    *libpackage.a:adler32.cpp.obj(.text .text$* .text.* .rdata .rdata$* .rdata.*)
    *:memory.c.obj(.text .text$* .text.* .rdata .rdata$* .rdata.*)
    *libgcc.a:*(.text .text$* .text.* .rdata .rdata$* .rdata.*)
  }
  .rdata BLOCK(__section_alignment__) :
  {
    __packed_start__ = .;
    *(.text .text$* .text.*)
    *(.rdata SORT(.rdata$*) .rdata.*)
    __packed_end__ = .;
  }
  /DISCARD/ :
  {
    *(.debug$S) *(.debug$T) *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.eh_frame*)
  }
  .data BLOCK(__section_alignment__) :
  {
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    *(.data SORT(.data$*) .data.*)
    *(.bss .bss$* .bss.* COMMON)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
}
