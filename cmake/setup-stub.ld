/* The setup program's sections, in the order the packager relies on: the
   sections of the linker's own script, but with the resources last, after
   the relocations, so that the packager can rewrite them at build time to
   any size (packager/resources.h).
     .text   code, executable and read-only
     .rdata  read-only data
     .data   writable data, zero-filled data at its end
     .idata  the import table (the linker marks it only in a section of this
             name)
     .reloc  the base relocations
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
    *(.text .text$* .text.*)
  }
  .rdata BLOCK(__section_alignment__) :
  {
    *(.rdata SORT(.rdata$*) .rdata.*)
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data SORT(.data$*) .data.*)
    *(.bss .bss$* .bss.* COMMON)
  }
  .idata BLOCK(__section_alignment__) :
  {
    /* The descriptors, ended by a zero one, then the name lists, the
       address list and the names. */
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
  /DISCARD/ :
  {
    *(.debug$S) *(.debug$T) *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.eh_frame*)
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
}
