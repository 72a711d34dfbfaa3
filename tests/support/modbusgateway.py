#!/usr/bin/python3
"""A Modbus TCP gateway for tests: pymodbus's TCP server on 127.0.0.1, each request forwarded
as Modbus RTU to the serial line (the simulator's pseudo-terminal), the unit identifier as the
station address. Prints the port it listens on as its first line.

--delay-ms holds every answer back (a slow gateway); --answer-0b answers every request with
exception 0B without asking the line; --drop-station0 does not pass station 0 on (no answer),
as many gateways do. A station that does not answer within --line-timeout-ms gets 0B."""

import argparse
import asyncio
import struct
import sys
import time

import serial
from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.server.async_io import ModbusConnectedRequestHandler, ModbusTcpServer

EXCEPTION_FLAG = 0x80
GATEWAY_NO_RESPONSE = 0x0B


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


def reply_length(head):
    """The RTU reply's length from its first three bytes."""
    function = head[1]
    if function & EXCEPTION_FLAG:
        return 5
    if function in (0x03, 0x04):
        return 5 + head[2]
    return 8


class Line:
    def __init__(self, args):
        parity = {"N": serial.PARITY_NONE, "E": serial.PARITY_EVEN, "O": serial.PARITY_ODD}
        self.port = serial.Serial(args.serial, args.baud, parity=parity[args.parity], timeout=0)
        self.timeout = args.line_timeout_ms / 1000.0
        self.gap = max(3.5 * 11 / args.baud, 0.002)

    def exchange(self, station, pdu, wants_reply):
        """The reply's PDU, or None when the station did not answer."""
        self.port.reset_input_buffer()
        frame = bytes([station]) + pdu
        self.port.write(frame + crc16(frame))
        self.port.flush()
        if not wants_reply:
            time.sleep(self.gap)
            return None
        deadline = time.monotonic() + self.timeout
        got = b""
        while time.monotonic() < deadline:
            got += self.port.read(256)
            if len(got) >= 3 and len(got) >= reply_length(got):
                break
            time.sleep(0.0005)
        if len(got) < 3 or len(got) < reply_length(got):
            return None
        got = got[: reply_length(got)]
        if crc16(got[:-2]) != got[-2:] or got[0] != station:
            return None
        return got[1:-2]


def make_handler(args, line):
    class Forwarding(ModbusConnectedRequestHandler):
        def execute(self, request, *addr):
            unit = request.unit_id
            pdu = bytes([request.function_code]) + request.encode()
            if args.answer_0b:
                answer = bytes([request.function_code | EXCEPTION_FLAG, GATEWAY_NO_RESPONSE])
            elif unit == 0 and args.drop_station0:
                line.exchange(0, pdu, False)
                return
            else:
                answer = line.exchange(unit, pdu, True)
                if answer is None:
                    answer = bytes([request.function_code | EXCEPTION_FLAG, GATEWAY_NO_RESPONSE])
            if args.delay_ms:
                time.sleep(args.delay_ms / 1000.0)
            adu = struct.pack(">HHHB", request.transaction_id, 0, len(answer) + 1, unit) + answer
            self.send(adu, *addr, skip_encoding=True)

    return Forwarding


async def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--serial", required=True)
    p.add_argument("--baud", type=int, default=9600)
    p.add_argument("--parity", choices="NEO", default="N")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--line-timeout-ms", type=int, default=300)
    p.add_argument("--delay-ms", type=int, default=0)
    p.add_argument("--answer-0b", action="store_true")
    p.add_argument("--drop-station0", action="store_true")
    args = p.parse_args()
    line = Line(args)
    context = ModbusServerContext(slaves=ModbusSlaveContext(), single=True)
    server = ModbusTcpServer(
        context,
        ModbusSocketFramer,
        None,
        ("127.0.0.1", args.port),
        handler=make_handler(args, line),
        allow_reuse_address=True,
    )
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print(server.server.sockets[0].getsockname()[1], flush=True)
    await task


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
