/* The setup program's sections. Four of them, so that the headers with the
   section table and the package locator fit in 512 bytes once pelayout has
   compacted them: the code with its read-only data, the zero-filled data,
   the import table and the resources. The programs run without the C
   runtime, so none of its lists (constructors, TLS, pseudo relocations) is
   kept. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text .text.* .text$*)
    *(.rdata .rdata.* SORT(.rdata$*))
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data .data.* SORT(.data$*))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss .bss.* COMMON)
  }
  /DISCARD/ :
  {
    *(.debug$S) *(.debug$T) *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.eh_frame*)
  }
  .idata BLOCK(__section_alignment__) :
  {
    /* The loader walks the descriptors, then the name and address lists, in
       this order; the linker sorts each part by its suffix. */
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
}
