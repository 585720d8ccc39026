#!/usr/bin/python3
"""Stream depth from the first camera (the virtual camera when none is attached) and print the
distance at the image centre. Run from the build tree with PYTHONPATH=build/<dir>/python."""

import KorvaneDepthCamera as kdc

with kdc.KorvaneCamera() as cam:
    if cam.open(kdc.TOFConnect.CSI, 0) != kdc.TOFErrorCode.KorvaneSuccess:
        cam.open(kdc.TOFConnect.USB, 0)  # the virtual camera in builds without a USB camera
    print(cam.getCameraInfo())
    cam.setControl(kdc.TOFControl.RANGE, 4000)  # mm; 2000 gives the finer 2 m range
    cam.start(kdc.TOFOutput.DEPTH)
    for frame in cam.frames(timeout=2000, count=30):
        depth = frame.getDepthData()  # float32 millimetres, 0 = no measurement
        h, w = depth.shape
        print("%d ms: centre %.0f mm" % (frame.getFrameFormat().timestamp, depth[h // 2, w // 2]))
