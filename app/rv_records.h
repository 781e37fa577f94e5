// The records the application exchanges with the web service, as key names,
// and the texts the HUD shows for failures. Replies are untrusted: read them
// through the null-safe Value accessors (a missing or null key reads as "" or
// 0), never assume a kind.
#pragma once

namespace courier::app {

// RVServiceReply, the reply envelope of every call.
inline constexpr const char* kReplyCode = "code";
inline constexpr const char* kReplyMessage = "message";
inline constexpr const char* kReplyData = "data";
inline constexpr int kReplyCodeSuccess = 0;
inline constexpr int kReplyCodeSessionExpired = 8001;

// RVRequestUserdata: what a screen passes with each request.
inline constexpr const char* kUserdataMethod = "method";
inline constexpr const char* kUserdataHud = "hud";
inline constexpr const char* kUserdataHudSucceed = "__hudSucceed";
inline constexpr const char* kUserdataUsername = "username";
inline constexpr const char* kUserdataPassword = "password";
inline constexpr const char* kUserdataType = "type";

// RVRequestUserInfo: what the base screen stores on the request.
inline constexpr const char* kUserInfoHandler = "handler";
inline constexpr const char* kUserInfoUserdata = "userdata";

// RVCourierInfo (login reply "kuser"), RVCabinetRecord ("cabinetList") and
// RVParcelRecord keys the screens read.
inline constexpr const char* kLoginToken = "token";
inline constexpr const char* kLoginCourier = "kuser";
inline constexpr const char* kLoginCabinets = "cabinetList";
inline constexpr const char* kCourierId = "id";

// The service's endpoints named by the base screen.
inline constexpr const char* kLoginURI = "/courierController/login";

// HUD texts.
inline constexpr const char* kHudDefaultTitle = "加载中...";
inline constexpr const char* kHudDefaultCancel = "取消?";
inline constexpr const char* kHudErrorCodeFormat = "错误代码：%d";
inline constexpr const char* kHudConnectionFailed = "连接服务器失败";
inline constexpr const char* kHudParseFailed = "解析数据失败";
inline constexpr const char* kHudOperationFailed = "操作失败";
inline constexpr const char* kHudOperationSucceeded = "操作成功";

}  // namespace courier::app
