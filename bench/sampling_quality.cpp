// How close a turned picture comes to the ideal one, for the sampling
// benchmark (bench/sampling_bench.sh): the ideal output pixel is the
// bilinear picture averaged over the pixel's square, 16 x 16 points of it,
// traced through the turn's map in extended precision; a candidate's error is
// its PSNR against that over the pixels whose square lies well inside the
// picture (so that no tool's convention at the picture's edge counts).
//
// The map is the homography that takes the turned outline's four projected
// corners back onto the selection's corners: the very map the renderer
// traces, in either projection (no corner may lie behind the near plane).
// The same map is handed to the peers: as ImageMagick's control points
// (pixel centres at +0.5) and as a libvips index image (centres at whole
// numbers, as here).
//
//   sampling_quality TURN PICTURE CANDIDATE...   PSNR of each candidate
//   sampling_quality --magick TURN W H           the viewport and the control points
//   sampling_quality --index TURN W H PREFIX     PREFIX-u.mat, PREFIX-v.mat
//
// TURN is X,Y,Z,V,ortho|persp, angles in degrees; the selection is the
// whole W x H picture.
#include "iRotate/iRotate.h"

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct THomography {
    long double H[8] = {};
    void Map(long double X, long double Y, long double& U, long double& V) const
    {
        const long double D = H[6] * X + H[7] * Y + 1;
        U = (H[0] * X + H[1] * Y + H[2]) / D;
        V = (H[3] * X + H[4] * Y + H[5]) / D;
    }
};

TTurn ParseTurn(const std::string& Text)
{
    TTurn T;
    char Proj[16] = {};
    double X = 0, Y = 0, Z = 0, V = 0;
    if (std::sscanf(Text.c_str(), "%lf,%lf,%lf,%lf,%15s", &X, &Y, &Z, &V, Proj) != 5) {
        std::cerr << "TURN is X,Y,Z,V,ortho|persp\n";
        std::exit(2);
    }
    T.AngleX = X;
    T.AngleY = Y;
    T.AngleZ = Z;
    T.ViewZ = V;
    T.Projection = std::string(Proj) == "persp" ? TProjection::Perspective : TProjection::Orthographic;
    return T;
}

// Screen -> picture from the four corner pairs, by Gaussian elimination.
THomography Solve(const TRect& R, const TTurn& T)
{
    const TPoint3DArray Outline = TurnedOutline(R, T);
    if (Outline.size() != 5) {
        std::cerr << "the outline is clipped at the near plane\n";
        std::exit(2);
    }
    const TPoint3DArray Corners = RectCorners3D(R);
    long double A[8][9] = {};
    for (int K = 0; K < 4; ++K) {
        const long double X = Outline[std::size_t(K)].X, Y = Outline[std::size_t(K)].Y;
        const long double U = Corners[std::size_t(K)].X, V = Corners[std::size_t(K)].Y;
        long double* RU = A[2 * K];
        long double* RV = A[2 * K + 1];
        RU[0] = X, RU[1] = Y, RU[2] = 1, RU[6] = -X * U, RU[7] = -Y * U, RU[8] = U;
        RV[3] = X, RV[4] = Y, RV[5] = 1, RV[6] = -X * V, RV[7] = -Y * V, RV[8] = V;
    }
    for (int C = 0; C < 8; ++C) {
        int P = C;
        for (int I = C + 1; I < 8; ++I)
            if (std::fabs(A[I][C]) > std::fabs(A[P][C]))
                P = I;
        for (int J = 0; J < 9; ++J)
            std::swap(A[C][J], A[P][J]);
        for (int I = 0; I < 8; ++I)
            if (I != C) {
                const long double F = A[I][C] / A[C][C];
                for (int J = C; J < 9; ++J)
                    A[I][J] -= F * A[C][J];
            }
    }
    THomography H;
    for (int I = 0; I < 8; ++I)
        H.H[I] = A[I][8] / A[I][I];
    return H;
}

struct TPicture {
    int W = 0, H = 0;
    std::vector<unsigned char> RGB;
    double At(long double U, long double V, int Ch) const  // bilinear, edge-clamped
    {
        const int IU = int(U), IV = int(V);
        const long double FU = U - IU, FV = V - IV;
        const int U1 = std::min(IU + 1, W - 1), V1 = std::min(IV + 1, H - 1);
        auto P = [&](int X, int Y) { return RGB[(std::size_t(Y) * W + X) * 3 + Ch]; };
        const long double Top = P(IU, IV) * (1 - FU) + P(U1, IV) * FU;
        const long double Bottom = P(IU, V1) * (1 - FU) + P(U1, V1) * FU;
        return double(Top * (1 - FV) + Bottom * FV);
    }
};

TPicture Load(const std::string& File)
{
    QImage I(QString::fromStdString(File));
    if (I.isNull()) {
        std::cerr << "cannot read " << File << "\n";
        std::exit(1);
    }
    I = I.convertToFormat(QImage::Format_RGB888);
    TPicture P;
    P.W = I.width();
    P.H = I.height();
    P.RGB.resize(std::size_t(P.W) * P.H * 3);
    for (int Y = 0; Y < P.H; ++Y)
        std::copy(I.constScanLine(Y), I.constScanLine(Y) + 3 * P.W, P.RGB.begin() + std::ptrdiff_t(Y) * P.W * 3);
    return P;
}

} // namespace

int main(int Argc, char** Argv)
{
    QCoreApplication App(Argc, Argv);
    const std::vector<std::string> A(Argv + 1, Argv + Argc);
    if (A.size() >= 4 && (A[0] == "--magick" || A[0] == "--index")) {
        const TTurn T = ParseTurn(A[1]);
        const TRect R = Rect(0, 0, std::atoi(A[2].c_str()), std::atoi(A[3].c_str()));
        const TRenderPlan Plan = PlanRender(R, T);
        if (A[0] == "--magick") {
            const TPoint3DArray Outline = TurnedOutline(R, T);
            const TPoint3DArray Corners = RectCorners3D(R);
            // Two lines: the viewport, then the control points (one argument).
            std::cout << std::setprecision(17) << "distort:viewport=" << Plan.Width << "x" << Plan.Height
                      << (Plan.Bounds.Left < 0 ? "" : "+") << Plan.Bounds.Left << (Plan.Bounds.Top < 0 ? "" : "+")
                      << Plan.Bounds.Top << "\n";
            for (int K = 0; K < 4; ++K)
                std::cout << (K ? " " : "") << double(Corners[std::size_t(K)].X) + 0.5 << ","
                          << double(Corners[std::size_t(K)].Y) + 0.5 << " " << double(Outline[std::size_t(K)].X) + 0.5
                          << "," << double(Outline[std::size_t(K)].Y) + 0.5;
            std::cout << "\n";
            return 0;
        }
        const THomography H = Solve(R, T);
        std::ofstream OU(A[4] + "-u.mat"), OV(A[4] + "-v.mat");
        OU << Plan.Width << " " << Plan.Height << "\n" << std::setprecision(10);
        OV << Plan.Width << " " << Plan.Height << "\n" << std::setprecision(10);
        for (int Y = 0; Y < Plan.Height; ++Y) {
            for (int X = 0; X < Plan.Width; ++X) {
                long double U, V;
                H.Map(Plan.Bounds.Left + X, Plan.Bounds.Top + Y, U, V);
                OU << double(U) << (X + 1 < Plan.Width ? " " : "\n");
                OV << double(V) << (X + 1 < Plan.Width ? " " : "\n");
            }
        }
        return 0;
    }
    if (A.size() < 3) {
        std::cerr << "usage: sampling_quality TURN PICTURE CANDIDATE...\n";
        return 2;
    }
    const TTurn T = ParseTurn(A[0]);
    const TPicture Src = Load(A[1]);
    const TRect R = Rect(0, 0, Src.W, Src.H);
    const TRenderPlan Plan = PlanRender(R, T);
    const THomography H = Solve(R, T);
    // The ideal picture over the pixels whose square maps well inside.
    const int W = Plan.Width, Hh = Plan.Height;
    std::vector<float> Ideal(std::size_t(W) * Hh * 3, -1);
    std::vector<bool> Shrunk(std::size_t(W) * Hh, false);
    for (int Y = 0; Y < Hh; ++Y)
        for (int X = 0; X < W; ++X) {
            const long double CX = Plan.Bounds.Left + X, CY = Plan.Bounds.Top + Y;
            bool Inside = true;
            for (int K = 0; K < 4 && Inside; ++K) {
                long double U, V;
                H.Map(CX + (K & 1 ? 0.5L : -0.5L), CY + (K & 2 ? 0.5L : -0.5L), U, V);
                Inside = U >= 1 && V >= 1 && U <= Src.W - 2 && V <= Src.H - 2;
            }
            if (!Inside)
                continue;
            // Where the turn shrinks the picture: a neighbour more than a
            // pixel away in u or v.
            long double U0, V0, U1, V1, U2, V2;
            H.Map(CX, CY, U0, V0);
            H.Map(CX + 1, CY, U1, V1);
            H.Map(CX, CY + 1, U2, V2);
            Shrunk[std::size_t(Y) * W + X] =
                std::max({std::fabs(U1 - U0), std::fabs(V1 - V0), std::fabs(U2 - U0), std::fabs(V2 - V0)}) > 1;
            double Sum[3] = {0, 0, 0};
            for (int J = 0; J < 16; ++J)
                for (int I = 0; I < 16; ++I) {
                    long double U, V;
                    H.Map(CX + (2 * I + 1) / 32.0L - 0.5L, CY + (2 * J + 1) / 32.0L - 0.5L, U, V);
                    for (int Ch = 0; Ch < 3; ++Ch)
                        Sum[Ch] += Src.At(U, V, Ch);
                }
            for (int Ch = 0; Ch < 3; ++Ch)
                Ideal[(std::size_t(Y) * W + X) * 3 + Ch] = float(Sum[Ch] / 256);
        }
    for (std::size_t K = 2; K < A.size(); ++K) {
        const TPicture C = Load(A[K]);
        if (C.W != W || C.H != Hh) {
            std::cout << A[K] << ": " << C.W << " x " << C.H << ", not the box's " << W << " x " << Hh << "\n";
            continue;
        }
        // Over every pixel well inside, and over those the turn shrinks.
        double Sq[2] = {0, 0};
        std::size_t N[2] = {0, 0};
        for (std::size_t I = 0; I < Ideal.size(); ++I)
            if (Ideal[I] >= 0) {
                const double D = C.RGB[I] - Ideal[I];
                for (int K2 = 0; K2 < 2; ++K2)
                    if (K2 == 0 || Shrunk[I / 3]) {
                        Sq[K2] += D * D;
                        ++N[K2];
                    }
            }
        auto Psnr = [&](int K2) { return 10 * std::log10(255.0 * 255 * static_cast<double>(N[K2]) / Sq[K2]); };
        std::cout << A[K] << std::fixed << std::setprecision(2) << " PSNR " << Psnr(0) << " dB over " << N[0] / 3
                  << " pixels, " << Psnr(1) << " dB over the " << N[1] / 3 << " shrunk\n";
    }
    return 0;
}
