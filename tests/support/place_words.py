"""The words of the places a make_bytes.sh script linked (tests/support/linked_places.sh), printed
as the arrays its .inc holds."""
import struct


def print_places(tmp, places):
    """Prints each place's address and its little-endian words; answers {name: (address, words)}."""
    out = {}
    for p in places:
        name, at = p.split()[:2]
        data = open(f'{tmp}/{name}.bin', 'rb').read()
        data += b'\0' * (-len(data) % 4)
        words = struct.unpack(f'<{len(data) // 4}I', data)
        out[name] = (int(at, 16), words)
        print(f'constexpr u32 {name}_at = {at}u;')
        print(f'constexpr u32 {name}[] = {{')
        for k in range(0, len(words), 6):
            print('    ' + ', '.join(f'0x{w:08X}u' for w in words[k:k + 6]) + ',')
        print('};')
    return out
