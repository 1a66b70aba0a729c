# Sourced by the make_bytes.sh scripts that link clang's output at the test image's addresses.
# Such a script sets TMP (its temporary folder) and PLACES, one entry a place: its name, its
# address and the input sections it holds.
PLACES_SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# link_places ELF DISCARDED SUBALIGN [ld.lld arguments...]: writes the linker script that puts
# each place as an output section of its own at its address (its inputs 4-byte aligned when
# SUBALIGN is "yes"), discards the input sections DISCARDED names, links the arguments (run in
# $TMP) into $TMP/ELF and dumps each place's bytes to $TMP/<name>.bin.
link_places() {
    local elf=$1 discarded=$2 align=""
    [[ $3 == yes ]] && align="SUBALIGN(4) "
    shift 3
    local script=${elf%.elf}.ld p name at inputs
    {
        echo "SECTIONS {"
        for p in "${PLACES[@]}"; do
            read -r name at inputs <<<"$p"
            echo "  .$name $at : ${align}{ $inputs }"
        done
        echo "  /DISCARD/ : { $discarded }"
        echo "}"
    } >"$TMP/$script"
    (cd "$TMP" && ld.lld -m elf32ltsmip -static --entry=0 -T "$script" "$@" -o "$elf")
    for p in "${PLACES[@]}"; do
        read -r name at inputs <<<"$p"
        llvm-objcopy -O binary --only-section=".$name" "$TMP/$elf" "$TMP/$name.bin"
    done
}
