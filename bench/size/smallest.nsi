; The smallest installer NSIS makes: no files, no pages, nothing to do.
; Its stub is what any NSIS installer carries before its data.
;   makensis -DCOMPRESSOR=zlib|bzip2|lzma -DOUTFILE=... smallest.nsi
Unicode false
SetCompressor ${COMPRESSOR}
SilentInstall silent
OutFile "${OUTFILE}"

Section
SectionEnd
